#!/usr/bin/env bash
# mervok run's command line: its help, its refusals (exit status 2), the program's own exit code
# and output, and machine faults (125 with a message on standard error).
#   run_command_tests.sh MERVOK PROGRAMS   (PROGRAMS: the folder of the assembled test programs)
set -u
mervok=$1
programs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/checks.sh"

word() { printf "\\x%02x\\x%02x" $(($1 & 255)) $(($1 >> 8)); }

# An MZ executable around a test program's code: a 32-byte header, a 512-byte stack behind.
executable() {  # NAME
    local code="$programs/$1.bin" size total
    size=$(stat -c %s "$code")
    total=$((32 + size))
    {
        printf 'MZ'
        printf "$(word $((total % 512)))$(word $(((total + 511) / 512)))$(word 0)$(word 2)"
        printf "$(word 32)$(word 65535)$(word $(((size + 15) / 16)))$(word 512)$(word 0)"
        printf "$(word 0)$(word 0)$(word 28)$(word 0)"
        printf '\0\0\0\0'
        cat "$code"
    } >"$work/$1.exe"
}
for name in display keys entry_state runaway; do executable "$name"; done

run() {  # ARGS... : sets status, with standard output and error in files
    "$mervok" run "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

run --help
check "--help succeeds" 0 "$status"
contains "--help describes the command" "$work/out" "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]"
"$mervok" help run >"$work/out" 2>&1
contains "mervok help run is run --help" "$work/out" "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]"

for refused in "" "--bogus $work/display.exe" "--fail nonsense $work/display.exe" "--keys \\q $work/display.exe" \
    "--dir" "--max-instructions 0 $work/display.exe" "--write-protect c $work/display.exe" \
    "--write-protect a=0 $work/display.exe" "--write-protect a=12345h $work/display.exe" \
    "--empty c $work/display.exe" "--insert a $work/display.exe" "--insert a=0 $work/display.exe" \
    "--insert b=2 $work/display.exe" \
    "--cpu 186 $work/display.exe" "--dos-version five $work/display.exe" \
    "--drive-a $work/missing.img $work/display.exe" "--dir $work/sub $work/display.exe" \
    "$work/missing.exe"; do
    mkdir -p "$work/sub"
    # shellcheck disable=SC2086
    run $refused
    check "refused: mervok run $refused" 2 "$status"
    check "nothing on standard output: $refused" "" "$(cat "$work/out")"
done
contains "the refusal says why" "$work/err" "cannot read the DOS program"
check "a refusal is one line" 1 "$(wc -l <"$work/err")"
run --keys "$work/display.exe"
check "options stop at the program's name" 2 "$status"
contains "--keys took the program's name as its value" "$work/err" "no DOS program given"

run --trace "$work/trace" "$work/display.exe"
check "the program's exit code" 42 "$status"
printf 'Blok \261\333 klaar\r\n\a' >"$work/expected"
if cmp -s "$work/out" "$work/expected"; then echo "ok: output byte for byte"; else
    echo "FAIL: output differs"; od -c "$work/out"; failures=$((failures + 1)); fi
contains "the trace file" "$work/trace" "21h/4Ch terminate code=42"

run --utf8 "$work/display.exe"
check "--utf8: code page 437 as UTF-8 into a file" "$(printf 'Blok \u2592\u2588 klaar\r\n\a')" "$(cat "$work/out")"
run --raw --utf8 "$work/display.exe"
check "the last of --raw and --utf8 counts" "$(printf 'Blok \u2592\u2588 klaar\r\n\a')" "$(cat "$work/out")"

run --keys '\x01\x02' "$work/keys.exe"
check "keys reach the program" 3 "$status"
run "$work/keys.exe"
check "no key to read is a machine fault" 125 "$status"
contains "the fault names the call and where" "$work/err" "mervok run: machine fault: INT 21h/07h at "

run "$work/entry_state.exe" X: B:
check "parameters reach the PSP" 4 "$status"
run "$work/entry_state.exe" --raw
check "options behind the program are its parameters" 0 "$status"
run -- "$work/entry_state.exe" --raw
check "-- before the program" 0 "$status"

run --max-instructions=1000 "$work/runaway.exe"
check "a runaway loop is stopped" 125 "$status"
contains "the limit is named" "$work/err" "instruction limit of 1000 reached"

finish
