#!/usr/bin/env bash
# Fails when a C++ source or header of the project is not laid out as .clang-format says (the
# check that clang-format --dry-run --Werror makes), naming each file that drifted. The files are
# the repository's own (git ls-files), else every *.cpp and *.h under SOURCE-DIR but build folders.
#   format_check.sh SOURCE-DIR CLANG-FORMAT
set -u
if [ $# -ne 2 ] || [ "$1" = --help ]; then
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    [ "${1:-}" = --help ] && exit 0
    exit 2
fi
cd "$1" || exit 2
clang_format=$2

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
drifted=0
for file in "${files[@]}"; do
    if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "FAIL: $file differs from .clang-format's layout ($clang_format -i $file mends it)"
        drifted=$((drifted + 1))
    fi
done
echo "$drifted of ${#files[@]} files drifted"
[ "$drifted" -eq 0 ]
