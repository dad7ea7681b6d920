#!/bin/bash
# DIAGNOSE.COM under DOS, in DOSBox, headless: started from the diagnosis diskette as A:\DIAGNOSE
# with its standard output redirected to a file, it writes the whole report there as plain lines
# (CR LF, no frame), says that it runs under DOS and tests only its own memory block, and ends
# with exit code 0.
#
# Usage: diagnose_dosbox_tests.sh DIAGNOSIS_IMAGE
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail

readonly RunSeconds=60

if [ $# -ne 1 ] || [ "$1" = --help ]; then
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    [ "${1:-}" = --help ] && exit 0
    exit 2
fi
image=$(realpath "$1")
command -v dosbox >/dev/null || { echo "FAILED  dosbox not found: install the Debian package dosbox"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-diagnose-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
case $work$image in
    *[!A-Za-z0-9/._-]*) echo "FAILED  DOSBox cannot mount the paths '$work' and '$image'"; exit 1 ;;
esac

mkdir -p "$work/home" "$work/c"
cp "$image" "$work/a.img"   # DOSBox may write to a mounted image; the built one stays as it is
cat > "$work/dosbox.conf" <<'CONF'
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
CONF
{
    printf 'A:\\DIAGNOSE > C:\\OUT.TXT\r\n'
    printf 'if errorlevel 1 goto failed\r\necho 0> C:\\RC.TXT\r\ngoto done\r\n'
    printf ':failed\r\necho 1> C:\\RC.TXT\r\n:done\r\nexit\r\n'
} > "$work/c/RUN.BAT"

HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 $RunSeconds dosbox -conf "$work/dosbox.conf" -noconsole \
    -c "mount c $work/c" -c "imgmount a $work/a.img -t floppy" -c "c:" -c "RUN.BAT" \
    > "$work/dosbox.log" 2>&1 < /dev/null

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok      $1"; }
fail() { failed=$((failed + 1)); echo "FAILED  $1: $2"; }

out=$work/c/OUT.TXT
code=$(tr -dc 0-9 < "$work/c/RC.TXT" 2>/dev/null)
if [ -z "$code" ]; then
    fail "DOSBox run" "DOSBox did not finish within $RunSeconds s: $(tail -3 "$work/dosbox.log" | tr '\n' ' ')"
elif [ "$code" != 0 ]; then
    fail "exit code" "$code, expected 0"
else
    pass "A:\\DIAGNOSE ends with exit code 0"
fi

if [ -s "$out" ]; then
    text=$(tr -d '\r' < "$out")
    if [ "$(tr -cd '\r' < "$out" | wc -c)" -eq "$(tr -cd '\n' < "$out" | wc -c)" ] &&
       [ "$(tail -c 2 "$out" | od -An -c | tr -d ' ')" = '\r\n' ]; then
        pass "every line ends with CR LF"
    else
        fail "line ends" "not every line ends with CR LF"
    fi
    if LC_ALL=C grep -q $'[\x80-\xff]' "$out"; then
        fail "plain lines" "the standard output holds the screen's frame or other code page 437 bytes"
    else
        pass "plain lines, no frame"
    fi
    missing=
    for label in Processor CPUID Rekenprocessor Basisgeheugen "Uitgebreid geheugen" Geheugentest \
                 Diskettestations Beeldscherm COM-poorten LPT-poorten Toetsenbord "Datum en tijd" CMOS; do
        grep -q "^$label *: ." <<<"$text" || missing+=" '$label'"
    done
    if [ -z "$missing" ] &&
       [ "$(head -n 1 <<<"$text")" = "DIAGNOSE 1.0 - systeemoverzicht, gestart onder DOS" ] &&
       [ "$(tail -n 1 <<<"$text")" = "Einde van het DIAGNOSE-rapport." ]; then
        pass "the whole report, from the title to the end line"
    else
        fail "report" "lines missing:${missing:- title or end line}
$text"
    fi
    if grep -q "^Geheugentest *: in orde, [0-9]* KB getest" <<<"$text" &&
       grep -q "^ *alleen het geheugenblok dat DOS het programma gaf$" <<<"$text"; then
        pass "the memory test covers the program's memory block"
    else
        fail "memory test" "$(grep -A1 '^Geheugentest' <<<"$text")"
    fi
else
    fail "report" "no standard output"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
