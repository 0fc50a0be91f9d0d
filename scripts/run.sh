#!/bin/sh
# Builds braxle and re-indents FILE in place (FILE.bak keeps the old text). Without FILE, it
# re-indents a copy of examples/sample.c in a temporary directory, shows the result and removes
# the directory again. Installs the build tools first when they are missing (see
# need-packages.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The build tools, and the ACL and extended-attribute libraries the tool copies access with.
"$top/scripts/need-packages.sh" cmake g++ make libacl1-dev libattr1-dev
# No test option is given: build/ is shared with scripts/test.sh, whose choice is kept.
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" --target braxle -j "$(nproc)" >/dev/null
if [ "$#" -gt 0 ]; then
    exec "$top/build/braxle" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
cp "$top/examples/sample.c" "$work/sample.c"
"$top/build/braxle" "$work/sample.c" >/dev/null
echo "examples/sample.c re-indented (on a copy, now removed):"
cat "$work/sample.c"
