# What the shell tests share: checks that count failures, and a terminal.
#   source checks.sh; ...; finish
failures=0
# A test stopped by SIGTERM or SIGHUP (its time bound, a run stopped by hand) still runs its EXIT
# trap, which unmounts and detaches what it made: bash on its own would end without it.
trap 'exit 143' TERM
trap 'exit 129' HUP

# usage_unless COUNT "$@": unless the script has COUNT arguments, prints its usage (its leading
# comment, without the '#') and exits: 0 for --help, 2 for anything else.
usage_unless() {
    local count=$1
    shift
    if [ $# -ne "$count" ] || [ "${1:-}" = --help ]; then
        sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
        [ "${1:-}" = --help ] && exit 0
        exit 2
    fi
}

check() {  # NAME EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}

contains() {  # NAME FILE TEXT
    if grep -qF -- "$3" "$2"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: '$3' not in:"
        cat "$2"
        failures=$((failures + 1))
    fi
}

lacks() {  # NAME FILE TEXT
    if grep -qF -- "$3" "$2"; then
        echo "FAIL: $1: '$3' in:"
        cat "$2"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

same_bytes() {  # NAME FILE FILE
    if cmp -s "$2" "$3"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: '$2' and '$3' differ"
        failures=$((failures + 1))
    fi
}

# COMMAND... run with a pseudo-terminal as standard input, output and error; what it wrote on
# the terminal goes to standard output, and its exit status is returned.
in_terminal() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/in_terminal.py" "$@"
}

finish() {
    echo "$failures failed"
    [ "$failures" -eq 0 ]
}
