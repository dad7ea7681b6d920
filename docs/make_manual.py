#!/usr/bin/env python3
"""Makes the manual page and the bash completion of mervok from the built command's own texts.

    make_manual.py MERVOK PAGE-TEMPLATE COMPLETION-TEMPLATE PAGE COMPLETION DATE

`mervok --help` lists the subcommands; `mervok help NAME` gives each one's usage, description,
options and exit status. The page gets a section per subcommand in which that text is set in
roff (options as tagged paragraphs), and an entry per subcommand under EXIT STATUS from the
paragraph of its help that begins "Exit status:", behind the hand-written parts of
PAGE-TEMPLATE; DATE (YYYY-MM-DD, the build's SOURCE_DATE_EPOCH or its last commit) is the page's
date. The completion gets each subcommand's options, which of them take a value, and the words
that a value is one of where the help text lists them ("--cpu 8086|286|386", "--insert a|b=N":
a or b). A subcommand that joins `mervok --help` joins both without a change here.
"""
import re
import subprocess
import sys

# "  -o, --output OUT   text", "  --json   text", "  SOURCE   text": the tag, then two blanks.
ENTRY = re.compile(r"^  (?P<tag>-\S.*?|[A-Z][A-Z0-9_.]*)(?:\s{2,}(?P<text>\S.*))?$")
OPTION_NAME = re.compile(r"^--?[A-Za-z0-9][A-Za-z0-9-]*$")
# The words of a value before what may follow them: "a|b", also in "a|b=N" and "a|b[=STATUS]".
CHOICES = re.compile(r"^(?P<words>[A-Za-z0-9.]+(\|[A-Za-z0-9.]+)+)(\[?=.*)?$")
EXIT_STATUS = "Exit status: "


def help_text(mervok, *arguments):
    return subprocess.run([mervok, *arguments], check=True, capture_output=True, text=True).stdout


def commands_of(main_help):
    """The subcommands and their one-line summaries, from the list under 'Commands:'."""
    commands = []
    listing = main_help.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    for line in listing.splitlines():
        match = re.match(r"^  ([a-z][a-z0-9-]*)\s+(\S.*)$", line)
        if match:
            commands.append((match.group(1), match.group(2)))
    return commands


def escaped(text):
    """Text for roff: backslashes and minus signs as roff writes them."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def line_of(text):
    """One input line of roff: a leading dot or quote would start a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def styled(words):
    """Usage words: options bold, placeholders italic, brackets, commas and dots roman."""
    out = []
    for word in words.split(" "):
        lead = re.match(r"^[\[(]*", word).group(0)
        trail = re.search(r"[\]),.]*(\.\.\.)?[\]),]*$", word).group(0)
        core = word[len(lead):len(word) - len(trail)]
        if not core:
            out.append(escaped(word))
        elif core.startswith("-"):
            name, equals, value = core.partition("=")
            text = "\\fB" + escaped(name) + "\\fR"
            if equals:
                text += "=\\fI" + escaped(value) + "\\fR"
            out.append(escaped(lead) + text + escaped(trail))
        else:
            out.append(escaped(lead) + "\\fI" + escaped(core) + "\\fR" + escaped(trail))
    return " ".join(out)


class Entry:
    """An option or operand of a help text: its tag and the lines that describe it, each with
    the column it begins in."""

    def __init__(self, tag, text, column):
        self.tag = tag
        self.lines = [(column, text)] if text else []

    def names(self):
        return [word.rstrip(",") for word in self.tag.split() if OPTION_NAME.match(word.rstrip(","))]

    def value(self):
        """The placeholder of an option that takes a value, or None."""
        words = [word for word in self.tag.split() if not OPTION_NAME.match(word.rstrip(","))]
        return words[0] if words and self.tag.startswith("-") else None


def blocks_of(text):
    """The help text after its usage line, as ('prose', lines), ('entry', Entry) and
    ('verbatim', lines) in their order."""
    blocks = []
    for paragraph in text.split("\n\n"):
        lines = paragraph.splitlines()
        if not lines or lines[0].startswith("usage:"):
            continue
        for line in lines:
            if not line.startswith(" "):
                if blocks and blocks[-1][0] == "prose":
                    blocks[-1][1].append(line)
                else:
                    blocks.append(("prose", [line]))
                continue
            indent = len(line) - len(line.lstrip(" "))
            match = ENTRY.match(line) if indent == 2 else None
            if match:
                blocks.append(("entry", Entry(match.group("tag"), match.group("text"), match.start("text"))))
            elif indent > 2 and blocks and blocks[-1][0] == "entry":
                blocks[-1][1].lines.append((indent, line.strip()))
            elif blocks and blocks[-1][0] == "verbatim":
                blocks[-1][1].append(line[2:])
            else:
                blocks.append(("verbatim", [line[2:]]))
        blocks.append(("break", None))
    return blocks


def preformatted(rows):
    return [".RS", ".nf"] + [line_of(escaped(row)) for row in rows] + [".fi", ".RE"]


def roff_of_entry(entry):
    """A tagged paragraph. The description's own column is that of its first line; lines that
    begin further right are a table of their own (run's --fail kinds) and keep their layout, at
    the paragraph's indent."""
    out = [".TP", styled(entry.tag)]
    column = entry.lines[0][0] if entry.lines else 0
    in_table = False
    for indent, text in entry.lines:
        if (indent > column) != in_table:
            in_table = not in_table
            out.append(".nf" if in_table else ".fi")
        out.append(line_of(escaped(text)))
    if in_table:
        out.append(".fi")
    return out


def synopsis_of(name, text):
    """'usage: mervok pack IMAGE -o OUT' set as a synopsis line."""
    usage = text.splitlines()[0].removeprefix("usage: mervok " + name).strip()
    return "\\fBmervok " + escaped(name) + "\\fR" + (" " + styled(usage) if usage else "")


def roff_of_command(name, text):
    out = [".SS " + escaped(name), ".PP", synopsis_of(name, text)]
    start_paragraph = True
    for kind, block in blocks_of(text):
        if kind == "break":
            start_paragraph = True
        elif kind == "prose":
            if start_paragraph:
                out.append(".PP")
            out += [line_of(escaped(line)) for line in block]
            start_paragraph = False
        elif kind == "verbatim":
            out += preformatted(block)
        else:
            out += roff_of_entry(block)
            start_paragraph = True
    return out


def exit_status_of(name, text):
    """The entry of one command under EXIT STATUS: its help's paragraph 'Exit status: ...'."""
    for paragraph in text.split("\n\n"):
        if paragraph.startswith(EXIT_STATUS):
            words = " ".join(paragraph[len(EXIT_STATUS):].split())
            return [".TP", "\\fBmervok " + escaped(name) + "\\fR", line_of(escaped(words))]
    sys.exit(f"make_manual.py: 'mervok help {name}' has no paragraph that begins '{EXIT_STATUS}'")


def completion_tables(commands, helps):
    options, choices = [], []
    for name, _ in commands:
        every, valued = [], []
        for kind, block in blocks_of(helps[name]):
            if kind != "entry" or not block.tag.startswith("-"):
                continue
            every += block.names()
            value = block.value()
            if value is not None:
                valued += block.names()
                match = CHOICES.match(value)
                if match:
                    pattern = "|".join(f"'{name} {option}'" for option in block.names())
                    choices.append(f"    {pattern}) echo '{' '.join(match.group('words').split('|'))}' ;;")
        options.append(f"    {name}) options='{' '.join(every)}' valued='{' '.join(valued)}' ;;")
    return "\n".join(options), "\n".join(choices)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.split("\n\n")[1])
    mervok, page_template, completion_template, page, completion, date = sys.argv[1:]
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", date):
        sys.exit(f"make_manual.py: the date {date!r} is not YYYY-MM-DD")
    main_help = help_text(mervok, "--help")
    version = help_text(mervok, "--version").split()[-1]
    commands = commands_of(main_help)
    helps = {name: help_text(mervok, "help", name) for name, _ in commands}
    described = commands

    synopsis = []
    for name, _ in described:
        synopsis += [synopsis_of(name, helps[name]), ".br"]
    synopsis += ["\\fBmervok \\-\\-version\\fR | \\fB\\-V\\fR"]
    sections, statuses = [], []
    for name, _ in described:
        sections += roff_of_command(name, helps[name])
        statuses += exit_status_of(name, helps[name])

    with open(page_template, encoding="utf-8") as template:
        text = template.read()
    text = (text.replace("@VERSION@", escaped(version))
                .replace("@DATE@", date)
                .replace("@EXIT_STATUS@\n", "\n".join(statuses) + "\n")
                .replace("@SYNOPSIS@\n", "\n".join(synopsis) + "\n")
                .replace("@COMMANDS@\n", "\n".join(sections) + "\n"))
    with open(page, "w", encoding="utf-8") as out:
        out.write(text)

    option_table, choice_table = completion_tables(described, helps)
    with open(completion_template, encoding="utf-8") as template:
        text = template.read()
    text = (text.replace("@COMMANDS@", " ".join(name for name, _ in commands))
                .replace("@OPTIONS@\n", option_table + "\n")
                .replace("@CHOICES@\n", choice_table + "\n" if choice_table else ""))
    with open(completion, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
