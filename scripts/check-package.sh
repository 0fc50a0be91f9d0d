#!/bin/sh
# Installs a braxle Debian package on this machine (needs root), re-indents a sample with the
# installed command, checks that man finds its page, and removes the package again.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
package=${1:?usage: check-package.sh PACKAGE.deb}
work=$(mktemp -d)
cleanup() {
    dpkg -r braxle >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

dpkg -i "$package"
cp "$top/tests/fixtures/worked_example.c" "$work/example.c"
/usr/bin/braxle "$work/example.c" </dev/null >/dev/null 2>"$work/stderr"
cmp "$work/example.c" "$top/tests/fixtures/worked_example.expected"
cmp "$work/example.c.bak" "$top/tests/fixtures/worked_example.c"
# A completed run writes the three-line banner and nothing else on standard error.
[ "$(wc -l <"$work/stderr")" -eq 3 ] && head -n 1 "$work/stderr" | grep -q '^Braxle : C program'
page=$(man -w braxle)
[ "$page" = /usr/share/man/man1/braxle.1 ] || { echo "man -w braxle gave '$page'" >&2; exit 1; }
MANWIDTH=80 man braxle | grep -q 'braxle - re-indent C source files in place'

dpkg -r braxle
if [ -e /usr/bin/braxle ] || [ -e /usr/share/man/man1/braxle.1 ]; then
    echo "dpkg -r braxle left files behind" >&2
    exit 1
fi
echo "package check passed: $package"
