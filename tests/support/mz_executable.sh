# An MZ executable around a test program's flat code, for the shell tests that run one in the DOS
# machine: a 32-byte header, the code as the load image, a 512-byte stack behind it.
#   source mz_executable.sh; mz_executable CODE OUT
mz_word() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8)); }
mz_executable() {  # CODE OUT
    local size total
    size=$(stat -c %s "$1")
    total=$((32 + size))
    {
        printf 'MZ'
        printf "$(mz_word $((total % 512)))$(mz_word $(((total + 511) / 512)))$(mz_word 0)$(mz_word 2)"
        printf "$(mz_word 32)$(mz_word 65535)$(mz_word $(((size + 15) / 16)))$(mz_word 512)$(mz_word 0)"
        printf "$(mz_word 0)$(mz_word 0)$(mz_word 28)$(mz_word 0)"
        printf '\0\0\0\0'
        cat "$1"
    } >"$2"
}
