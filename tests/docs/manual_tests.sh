#!/usr/bin/env bash
# The installed manual page and bash completion: man renders the page without a warning, the page
# has a section for every command that `mervok --help` lists and names every option of that
# command's --help in it, each --help line within 80 columns; bash finds the completion and
# completes commands, options and values.
#   manual_tests.sh MERVOK BUILD-DIR CMAKE
set -u
source "$(dirname "$0")/../support/checks.sh"
usage_unless 3 "$@"
mervok=$1
build=$2
cmake=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check "cmake --install" 0 "$?"
page=$work/prefix/share/man/man1/mervok.1.gz
completion=$work/prefix/share/bash-completion/completions/mervok

# Rendered as a person reads it: plain text, 80 columns.
MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/warnings"
check "man -l renders the installed page" 0 "$?"
check "no warnings from man" "" "$(cat "$work/warnings")"
contains "the page's title" "$work/page" "MERVOK(1)"
MANWIDTH=80 man -M "$work/prefix/share/man" mervok >"$work/found" 2>&1
check "man finds the page where it is installed" 0 "$?"
same_bytes "it is the same page" "$work/found" "$work/page"
for heading in SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -qx "$heading" "$work/page"
    check "the page has $heading" 0 "$?"
done
# The date of the sources: the last commit's, or SOURCE_DATE_EPOCH's when the build has one.
date=$(zcat "$page" | sed -n 's/^\.TH MERVOK 1 "\([^"]*\)".*/\1/p')
check "the page's date" 1 "$(echo "$date" | grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2}$')"
source_date() {  # the date that a build of these sources gives its page
    "$cmake" -DSOURCE_DIR="$(dirname "$0")/../.." -P "$(dirname "$0")/../../docs/source_date.cmake"
}
check "SOURCE_DATE_EPOCH gives the date" 1970-01-02 "$(SOURCE_DATE_EPOCH=86400 source_date)"
if git -C "$(dirname "$0")" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    check "else the last commit's" "$(TZ=UTC git -C "$(dirname "$0")" log -1 --date=format-local:%Y-%m-%d --format=%cd)" \
        "$(unset SOURCE_DATE_EPOCH; source_date)"
fi
contains "the environment names MERVOK_QEMU" "$work/page" "MERVOK_QEMU"
sed -n '/^SEE ALSO/,$p' "$work/page" >"$work/see-also"
for page in "mkfs.fat(8)" "mtools(1)" "losetup(8)" "dd(1)" "qemu-system(1)" "fdformat(8)"; do
    contains "SEE ALSO $page" "$work/see-also" "$page"
done
sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p' "$work/page" >"$work/exit-status"

commands=$("$mervok" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | grep -vx help)
contains "the commands are read from mervok --help" <(echo $commands) "pack inspect extract"
for command in $commands; do
    # The command's section: from its heading (three blanks and its name) to the next heading.
    awk -v name="$command" '/^   [a-z]+$/ { inside = ($1 == name) } /^[A-Z]/ { inside = 0 } inside' \
        "$work/page" >"$work/section"
    contains "$command has its section" "$work/section" "mervok $command"
    missing=
    # The options as each --help line names them: "  -o, --output OUT   ...", "  --json   ...".
    for option in $("$mervok" help "$command" | grep -E '^  -' | sed -E 's/^  //; s/  .*//; s/=.*//' |
                    tr ' ,' '\n\n' | grep -E '^-' | sort -u); do
        grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" "$work/section" || missing+=" $option"
    done
    check "every option of '$command --help' is in its section" "" "$missing"
    check "every line of '$command --help' fits 80 columns" "" \
        "$("$mervok" help "$command" | awk 'length > 80 { print NR ": " length }' | xargs)"
    contains "$command has its exit statuses" "$work/exit-status" "mervok $command"
done
check "every line of 'mervok --help' fits 80 columns" "" "$("$mervok" --help | awk 'length > 80' | xargs)"

bash -c 'source "$1" && complete -p mervok' _ "$completion" >"$work/complete" 2>&1
check "bash finds the completion" "complete -F _mervok mervok" "$(cat "$work/complete")"

# WORDS... (the last one being completed) -> the completions, sorted, on one line.
completions() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _mervok
             printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' _ "$completion" "$@"
}
mkdir "$work/files"
touch "$work/files/disk.img" "$work/files/disk two.img"
while IFS='|' read -r name expected words; do
    eval "set -- $words"
    check "completes $name" "$expected" "$(cd "$work/files" && completions "$@")"
done <<'EOF'
a command|inspect|mervok in
a command after help|verify|mervok help v
an option|--json|mervok inspect --j
the options of pack|--exe --help --output|mervok pack --
the words of a value|286 386 8086|mervok run --cpu ''
a value after '='|386|mervok run --cpu = 3
a file after an option with a value|disk two.img disk.img|mervok extract SELF.EXE -o d
an operand: a file|disk two.img disk.img|mervok inspect ''
a drive letter|a b|mervok run --write-protect ''
a drive letter to insert|a b|mervok run --insert ''
no option of mervok after --||mervok boot disk.img -- --w
a file after --|disk two.img disk.img|mervok boot disk.img -- -drive d
EOF

finish
