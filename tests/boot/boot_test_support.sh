# What the boot tests share, besides the checks: the diagnosis diskette as a user makes it, and
# the report's lines by their label.
#   source boot_test_support.sh; ...; finish
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/standard_diskette.sh"

# The diskette as a user makes it: MERVOK.EXE, Enter typed, onto a blank that DOS formatted, in
# the project's DOS machine. Ends the script, with what the run said, when MERVOK.EXE fails.
user_diskette() {  # MERVOK SELF_FILE MKFS_FAT DISKETTE
    local status
    MKFS_FAT=$3 standard_diskette "$4" 720 -n LEEG
    "$1" run --drive-a "$4" --keys '\r' "$2" >"$4.mervok" 2>&1
    status=$?
    check "MERVOK.EXE makes the diskette in the DOS machine" 0 "$status"
    [ "$status" -eq 0 ] || { cat "$4.mervok"; finish; exit; }
}

# The value of the report line with `label`, without the label.
value() { sed -n "s/^$2 *: //p" "$1" | head -n 1; }  # REPORT LABEL

# The same value with the lines that continue it, below the value column, joined by spaces.
whole_value() {  # REPORT LABEL
    awk -v label="$2" '
        found && /^                      [^ ]/ && !/^ *: / { sub(/^ +/, ""); printf " %s", $0; next }
        found { exit }
        index($0, label) == 1 && $0 ~ ("^" label " *: ") { sub(/^[^:]*: /, ""); printf "%s", $0; found = 1 }
        END { print "" }' "$1"
}
