#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy (bugprone-*) over the host sources that the
# build compiles, as compile_commands.json in BUILD-DIR lists them (the tests' own sources
# aside), and fails on any finding.
#   tidy_check.sh SOURCE-DIR BUILD-DIR RUN-CLANG-TIDY
set -u
if [ $# -ne 3 ] || [ "$1" = --help ]; then
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    [ "${1:-}" = --help ] && exit 0
    exit 2
fi
source_dir=$(cd "$1" && pwd) || exit 2
build=$2
run_clang_tidy=$3

mapfile -t files < <(python3 - "$build/compile_commands.json" "$source_dir" <<'PYTHON'
import json, os, sys
commands, source = sys.argv[1], sys.argv[2]
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(source + "/") and not path.startswith(source + "/tests/"):
        print(path)
PYTHON
)
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no host sources in $build/compile_commands.json"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$run_clang_tidy" -p "$build" -j "$(nproc)" -quiet "${files[@]}" >"$log" 2>&1
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error):' | sort -u)
if [ -n "$findings" ]; then
    echo "$findings"
    echo "FAIL: $(echo "$findings" | wc -l) findings in ${#files[@]} files"
    exit 1
fi
echo "ok: ${#files[@]} files, no findings"
