#!/bin/sh
# Builds braxle and re-indents FILE in place (FILE.bak keeps the old text). Without FILE, it
# re-indents a copy of examples/sample.c in a new temporary directory and shows the result.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" --target braxle -j "$(nproc)" >/dev/null
if [ "$#" -gt 0 ]; then
    exec "$top/build/braxle" "$@"
fi
work=$(mktemp -d)
cp "$top/examples/sample.c" "$work/sample.c"
"$top/build/braxle" "$work/sample.c" >/dev/null
echo "Re-indented $work/sample.c (the old text is in $work/sample.c.bak):"
cat "$work/sample.c"
