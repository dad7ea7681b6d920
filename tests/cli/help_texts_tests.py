"""Every subcommand's --help, and mervok's own, as a terminal of 80 columns shows them.

The commands are read from 'mervok --help', which lists the command table, so that a command
added later is covered without a change here. Each --help succeeds, begins with its usage line,
has no line wider than 80 characters and no tab, and is what 'mervok help COMMAND' says. A text
that names a carried diskette format, by its size in bytes or by its size in KB or MB, names
every carried format so: a format added to format/'s table shows here in each text that lists
them and has not been told.

Usage: help_texts_tests.py MERVOK BYTES=NAME...
  BYTES=NAME  each carried format: its image's bytes and its name ("737280=3.5-inch 720 KB")
Exit status: 0 when every check passed, 1 when one failed, 2 for a bad call.
"""

import subprocess
import sys

WIDTH = 80
failures = 0


def check(name, passed, detail=""):
    global failures
    if passed:
        print(f"ok: {name}")
    else:
        failures += 1
        print(f"FAIL: {name}" + (f": {detail}" if detail else ""))


def run(mervok, *arguments):
    done = subprocess.run([mervok, *arguments], stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def check_shape(name, text):
    wide = [line for line in text.splitlines() if len(line) > WIDTH]
    check(f"{name}: every line within {WIDTH} characters", not wide,
          "\n".join(f"{len(line)}: {line}" for line in wide))
    check(f"{name}: no tab", "\t" not in text)
    check(f"{name}: ends with a line break", text.endswith("\n"))


def listed_commands(text):
    """The names under 'Commands:', up to the first empty line."""
    lines = text.splitlines()
    start = lines.index("Commands:") + 1 if "Commands:" in lines else len(lines)
    names = []
    for line in lines[start:]:
        if not line.strip():
            break
        names.append(line.split()[0])
    return names


def check_formats(name, text, formats):
    flat = " ".join(text.split())
    for kind, words in (("sizes in bytes", [f"{int(size):,}" for size, _ in formats]),
                        ("sizes in KB or MB", [" ".join(title.split()[-2:]) for _, title in formats])):
        named = [word for word in words if word in flat]
        if named:
            check(f"{name}: names every carried format's {kind} or none", named == words,
                  f"names {named}, the formats are {words}")


def main():
    if len(sys.argv) < 2 or sys.argv[1] == "--help":
        print(__doc__)
        return 0 if sys.argv[1:] == ["--help"] else 2
    mervok = sys.argv[1]
    formats = [argument.split("=", 1) for argument in sys.argv[2:]]

    status, text, errors = run(mervok, "--help")
    check("mervok --help succeeds", status == 0 and not errors, f"{status}: {errors}")
    check_shape("mervok --help", text)
    commands = [name for name in listed_commands(text) if name != "help"]
    check("mervok --help lists the commands", len(commands) >= 7, str(commands))

    for command in commands:
        status, text, errors = run(mervok, command, "--help")
        check(f"{command} --help succeeds", status == 0 and not errors, f"{status}: {errors}")
        check(f"{command} --help begins with its usage", text.startswith(f"usage: mervok {command}"),
              text[:80])
        check_shape(f"{command} --help", text)
        check_formats(f"{command} --help", text, formats)
        status, said, errors = run(mervok, "help", command)
        check(f"mervok help {command} is {command} --help", status == 0 and said == text)

    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
