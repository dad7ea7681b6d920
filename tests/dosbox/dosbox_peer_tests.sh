#!/bin/bash
# Peer tests: the real MERVOK.EXE in DOSBox, headless. For each diskette format and for drives A
# and B it proves the dialogue (banner, prompt, messages, byte for byte), the key handling (Enter,
# Esc) and the diskette check (a diskette of another format is refused), and it checks that
# `mervok inspect` predicts what the DOS program decides of a file. DOSBox's Absolute Disk Write
# writes nothing, so the written diskette itself is proven in the project's own DOS machine.
#
# Usage: dosbox_peer_tests.sh SELF_FILE BARE_EXECUTABLE MERVOK
#   SELF_FILE        build/dos/MERVOK.EXE (the bare executable with the diagnosis diskette)
#   BARE_EXECUTABLE  build/dos/bare/MERVOK.EXE
#   MERVOK           build/bin/mervok (pack and inspect)
# Exit status: 0 when every case passed, 1 when one failed or something it needs is missing.
set -uo pipefail
source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/standard_diskette.sh"

readonly RunSeconds=60

usage_unless 3 "$@"
self_file=$1
bare_executable=$2
mervok=$3

if ! command -v dosbox >/dev/null 2>&1; then
    echo "FAIL: dosbox not found: install the Debian package dosbox" \
         "(scripts/install-dependencies.sh installs it)" >&2
    exit 1
fi
for tool in mkfs.fat timeout; do
    if ! command -v "$tool" >/dev/null 2>&1 && ! [ -x "/sbin/$tool" ]; then
        echo "FAIL: $tool not found (Debian packages dosfstools, coreutils)" >&2
        exit 1
    fi
done
mkfs_fat=$(command -v mkfs.fat || echo /sbin/mkfs.fat)
if [ ! -f "$self_file" ] || [ ! -f "$bare_executable" ]; then
    echo "FAIL: the DOS program is not built ($self_file, $bare_executable)" >&2
    exit 1
fi
if [ ! -x "$mervok" ]; then
    echo "FAIL: the host command $mervok is missing" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
case $work in
    *[!A-Za-z0-9/._-]*) echo "FAIL: DOSBox cannot mount the folder '$work'" >&2; exit 1 ;;
esac

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok      $1"; }
fail() { failed=$((failed + 1)); echo "FAILED  $1: $2"; }

# DOSBox gets a configuration of its own and a home of its own: nothing of the user's is read,
# nothing is written outside the work folder.
mkdir -p "$work/home"
cp "$(dirname "$0")/dosbox.conf" "$work/dosbox.conf"

# RUN.BAT: runs the program with redirected keys and output, then records ERRORLEVEL. DOSBox
# opens a redirection even on an IF line whose condition is false, so the code is found with
# GOTOs and written by exactly one line.
make_run_batch() {  # PARAMETER FILE
    {
        printf 'MERVOK.EXE %s< KEYS.TXT > OUT.TXT\r\n' "$1"
        for code in $(seq 255 -1 1); do printf 'if errorlevel %d goto e%d\r\n' "$code" "$code"; done
        printf 'echo 0> RC.TXT\r\ngoto done\r\n'
        for code in $(seq 1 255); do printf ':e%d\r\necho %d> RC.TXT\r\ngoto done\r\n' "$code" "$code"; done
        printf ':done\r\nexit\r\n'
    } > "$2"
}

# Runs FILE as C:\MERVOK.EXE with FLOPPY in DRIVE (a or b), KEYS (printf escapes) on standard
# input and PARAMETER on the command line. Leaves the output in $out and the exit code in $code
# (empty when DOSBox did not finish).
run_in_dosbox() {  # NAME FILE FLOPPY DRIVE KEYS PARAMETER
    local dir=$work/$1
    mkdir -p "$dir/c"
    cp "$2" "$dir/c/MERVOK.EXE"
    printf "$5" > "$dir/c/KEYS.TXT"
    make_run_batch "${6:+$6 }" "$dir/c/RUN.BAT"
    HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 $RunSeconds dosbox -conf "$work/dosbox.conf" -noconsole \
        -c "mount c $dir/c" -c "imgmount $4 $3 -t floppy" -c "c:" -c "RUN.BAT" \
        > "$dir/dosbox.log" 2>&1 < /dev/null
    out=$dir/c/OUT.TXT
    code=$(tr -dc 0-9 < "$dir/c/RC.TXT" 2>/dev/null)
}

# The fixed texts of the DOS program, in its own bytes (CR LF line breaks, BEL).
text_explanation_a='Dit programma maakt van een geformatteerde, lege diskette in station A:\r\neen kant-en-klare DIAGNOSE-diskette.\r\nGeef de optie B: mee, als u de diskette in station B: wilt maken.\r\n'
text_explanation_b='Dit programma maakt van een geformatteerde, lege diskette in station B:\r\neen kant-en-klare DIAGNOSE-diskette.\r\n'
text_head_360='\r\nStop een geformatteerde 5,25 inch diskette van 360 KB'
text_head_720='\r\nStop een geformatteerde 3,5 inch diskette van 720 KB'
text_head_1440='\r\nStop een geformatteerde 3,5 inch diskette van 1,44 MB'
text_tail_a=' in drive A: en toets\r\nENTER om verder te gaan (of ESC om te stoppen).\r\n'
text_tail_b=' in drive B: en toets\r\nENTER om verder te gaan (of ESC om te stoppen).\r\n'
text_writing_and_end='\r\nDe DIAGNOSE-diskette wordt nu gemaakt.\r\n\r\nNormaal einde programma.\r\n'
text_aborted='\r\n\aProgramma op uw verzoek afgebroken.\r\n'
text_wrong_type='\r\n\aOnjuist type diskette.\r\n'

# The banner as the project's own DOS machine prints it, when `mervok run` exists.
machine_banner() {  # DRIVE_PARAMETER FILE -> banner bytes into FILE, or status 1
    "$mervok" run --help >/dev/null 2>&1 || return 1
    local dir=$work/machine${1:+-b}
    mkdir -p "$dir"
    cp "$self_file" "$dir/MERVOK.EXE"
    # A copy for drive B: one image in both drives is refused.
    cp "$work/floppy720.img" "$dir/b.img"
    "$mervok" run --raw --keys '\e' --drive-a "$work/floppy720.img" --drive-b "$dir/b.img" \
        "$dir/MERVOK.EXE" $1 > "$dir/out" 2>"$dir/err" < /dev/null
    [ $? -eq 18 ] || { echo "(mervok run: $(head -c 300 "$dir/err"))"; return 2; }
    local rest=$(( $(stat -c %s "$dir/out") - $(printf "$text_head_720$( [ -n "$1" ] && echo "$text_tail_b" || echo "$text_tail_a")$text_aborted" | wc -c) ))
    head -c "$rest" "$dir/out" > "$2"
}

# Checks one run: exit code, then the output as banner + EXPECTED_REST, with the banner's fixed
# parts for DRIVE (a or b).
check_run() {  # NAME DRIVE EXPECTED_CODE EXPECTED_REST
    local name=$1 drive=$2 dir=$work/$1
    if [ -z "$code" ]; then
        fail "$name" "DOSBox did not finish within ${RunSeconds} s: $(tail -3 "$dir/dosbox.log" | tr '\n' ' ')"
        return
    fi
    if [ "$code" != "$3" ]; then fail "$name" "exit code $code, expected $3"; return; fi
    printf "$4" > "$dir/expected_rest"
    local size rest_size
    size=$(stat -c %s "$out" 2>/dev/null || echo 0)
    rest_size=$(stat -c %s "$dir/expected_rest")
    if [ "$size" -le "$rest_size" ] ||
       ! cmp -s <(tail -c "$rest_size" "$out") "$dir/expected_rest"; then
        fail "$name" "the output after the banner differs from the expected texts:
$(tail -c "$rest_size" "$out" | od -c | head -20)"
        return
    fi
    head -c $((size - rest_size)) "$out" > "$dir/banner"
    local explanation=$text_explanation_a lines=22
    [ "$drive" = b ] && { explanation=$text_explanation_b; lines=21; }
    printf "$explanation" > "$dir/expected_explanation"
    local explanation_size=$(stat -c %s "$dir/expected_explanation")
    if ! cmp -s <(head -c 12 "$dir/banner") <(printf '\r\n\r\n\r\n\r\n\r\n\r\n'); then
        fail "$name" "the banner does not begin with six empty lines"
    elif ! cmp -s <(tail -c "$explanation_size" "$dir/banner") "$dir/expected_explanation"; then
        fail "$name" "the banner does not end with the explanation for drive $drive:
$(tail -c "$explanation_size" "$dir/banner" | od -c | head -12)"
    elif [ "$(tr -cd '\n' < "$dir/banner" | wc -c)" -ne $lines ] ||
         [ "$(tr -cd '\r' < "$dir/banner" | wc -c)" -ne $lines ]; then
        fail "$name" "the banner has $(tr -cd '\n' < "$dir/banner" | wc -c) line breaks, not $lines"
    elif ! grep -q 'MERVOK - .*15/05/1995' "$dir/banner"; then
        fail "$name" "the banner has no title line with MERVOK and 15/05/1995"
    elif [ -s "$work/machine-banner-$drive" ] &&
         ! cmp -s "$dir/banner" "$work/machine-banner-$drive"; then
        fail "$name" "the banner differs from the one in the project's DOS machine"
    else
        pass "$name"
    fi
}

# Diskettes to put in the drive, and images of the two other formats to carry.
for kb in 360 720 1440; do
    MKFS_FAT=$mkfs_fat standard_diskette "$work/floppy$kb.img" "$kb" -i 0D15C0DE -n FLOPPY ||
        { echo "FAIL: mkfs.fat could not make a $kb KB diskette" >&2; exit 1; }
done
for kb in 360 1440; do
    MKFS_FAT=$mkfs_fat standard_diskette "$work/carried$kb.img" "$kb" -i 1995CAFE -n CARRIED
    if ! "$mervok" pack "$work/carried$kb.img" -o "$work/self$kb.exe" --exe "$bare_executable" \
         >/dev/null; then
        echo "FAIL: mervok pack could not pack a $kb KB image behind $bare_executable" >&2
        exit 1
    fi
done
cp "$self_file" "$work/self720.exe"

for drive in a b; do
    parameter=; [ $drive = b ] && parameter=B:
    machine_banner "$parameter" "$work/machine-banner-$drive"
    case $? in
        0) echo "        banner of drive $drive compared with the project's DOS machine" ;;
        1) echo "        banner of drive $drive not compared: mervok run is not implemented yet" ;;
        *) fail "machine banner $drive" "mervok run did not end with exit code 18"
           rm -f "$work/machine-banner-$drive" ;;
    esac
done

# Drive A and drive B, the delivered self-file, Enter: the normal end.
run_in_dosbox drive-a "$work/self720.exe" "$work/floppy720.img" a '\r' ''
check_run drive-a a 0 "$text_head_720$text_tail_a$text_writing_and_end"
run_in_dosbox drive-b "$work/self720.exe" "$work/floppy720.img" b '\r' 'B:'
check_run drive-b b 0 "$text_head_720$text_tail_b$text_writing_and_end"
run_in_dosbox drive-b-esc "$work/self720.exe" "$work/floppy720.img" b '\033' 'b:'
check_run drive-b-esc b 18 "$text_head_720$text_tail_b$text_aborted"

# Each format: Esc, a diskette of another format, and Enter with the right diskette. Keys that
# are neither Enter nor Esc (here "x" and an extended key whose second code is Esc) are ignored.
wrong_floppy_360=1440 wrong_floppy_720=360 wrong_floppy_1440=720
for kb in 360 720 1440; do
    head_var=text_head_$kb
    wrong_var=wrong_floppy_$kb
    run_in_dosbox "$kb-esc" "$work/self$kb.exe" "$work/floppy$kb.img" a '\033' ''
    check_run "$kb-esc" a 18 "${!head_var}$text_tail_a$text_aborted"
    run_in_dosbox "$kb-wrong-diskette" "$work/self$kb.exe" "$work/floppy${!wrong_var}.img" a '\r' ''
    check_run "$kb-wrong-diskette" a 16 "${!head_var}$text_tail_a$text_wrong_type"
    run_in_dosbox "$kb-enter" "$work/self$kb.exe" "$work/floppy$kb.img" a 'x\000\033\r' ''
    check_run "$kb-enter" a 0 "${!head_var}$text_tail_a$text_writing_and_end"
done

# What `mervok inspect --json` says the DOS program will do, against what it does. Each file begins with
# the real executable, so that DOS runs it, and differs only in its length or its tail.
bare_size=$(stat -c %s "$bare_executable")
make_sized() {  # FILE SIZE: the bare executable, then zeros up to SIZE bytes
    cp "$bare_executable" "$1"
    truncate -s "$2" "$1"
}
cp "$bare_executable" "$work/verdict-too-small.exe"
make_sized "$work/verdict-wrapped.exe" $((368640 + 5))
make_sized "$work/verdict-360-band.exe" 737279
{ cat "$self_file"; printf '\000'; } > "$work/verdict-appended-byte.exe"
{ head -c $((bare_size - 1)) "$bare_executable"; printf '\001'; cat "$work/carried1440.img"; } \
    > "$work/verdict-trailer-byte.exe"
for file in "$work"/verdict-*.exe; do
    name=$(basename "$file" .exe)
    report=$("$mervok" inspect --json "$file")
    inspect_status=$?
    # The exit code, the one that the note names beside it ("17 where DOS refuses the seek"),
    # and the first line of the message.
    IFS=$'\t' read -r predicted also message < <(python3 -c '
import json, sys
dos = json.load(sys.stdin)["dos_program"]
note = (dos["exit_note"] or "").split(" ")[0]
print(dos["exit_code"], note if note.isdigit() else "", dos["message"] or "", sep="\t")' <<< "$report")
    if [ "$inspect_status" -ne 1 ] || [ -z "$predicted" ]; then
        fail "$name" "mervok inspect did not predict a refusal (status $inspect_status)"
        continue
    fi
    # Should the DOS program not refuse the file, the Esc ends the prompt with exit code 18.
    run_in_dosbox "$name" "$file" "$work/floppy720.img" a '\033' ''
    if [ "$code" != "$predicted" ] && [ "$code" != "$also" ]; then
        fail "$name" "DOSBox: exit code ${code:-none}, mervok inspect predicted $predicted"
    elif [ "$code" = "$predicted" ] && ! grep -qaF -- "$message" "$out"; then
        fail "$name" "the DOS program did not show \"$message\""
    else
        pass "$name (exit code $code)"
    fi
done

echo "dosbox: $passed passed, $failed failed"
[ $failed -eq 0 ]
