#!/bin/sh
# Measures the aligned style against a reference layout made by astyle (--style=kr -s4
# --convert-tabs) from real C sources (binutils' own, from Debian's binutils-source package):
# how many lines it changes on the reference itself (the fixed point), and how many come out
# equal to the reference when every line's leading whitespace is removed or replaced by 0 to
# 12 random spaces (the repairs), per kind of line. The lines inside a string literal continued
# over a backslash line end are left as they are: their leading whitespace is part of the string.
# It also measures astyle itself on the damaged texts, for comparison.
#
# Usage: bench/quality.sh [DIR]    DIR holds the sources and the damaged copies (default: a
#                                  new directory in ${TMPDIR:-/tmp})
# Variables: QUICK=1   a few dozen files instead of 300, for CI
#            FILES=N   the number of files
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
"$top/scripts/need-packages.sh" astyle binutils-source xz-utils cmake g++ make libbenchmark-dev \
    libacl1-dev libattr1-dev
files=${FILES:-300}
[ "${QUICK:-0}" = 1 ] && files=${FILES:-40}
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/braxle-quality.XXXXXX")}
mkdir -p "$work"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_BENCH=ON >/dev/null
cmake --build "$build" --target quality_check -j 2 >/dev/null
check="$build/bench/quality_check"

# Every third .c and .h file of a few binutils folders, under 120 KB, in name order.
tarball=$(ls /usr/src/binutils/binutils-*.tar.* | head -n 1)
rm -rf "$work/src" "$work/ref" "$work/strip" "$work/random"
mkdir -p "$work/src" "$work/ref" "$work/strip" "$work/random"
tar xf "$tarball" -C "$work/src" --wildcards '*/bfd/*.[ch]' '*/gas/*.c' '*/binutils/*.c' \
    '*/libiberty/*.c' '*/include/*.h'
find "$work/src" -name '*.[ch]' -size -120k | sort | awk 'NR % 3 == 0' | head -n "$files" |
    while read -r path; do
        cp "$path" "$work/ref/$(echo "${path#"$work/src/"}" | tr / _)"
    done
(cd "$work/ref" && astyle --style=kr -s4 --convert-tabs -q -n *)

echo "files: $(ls "$work/ref" | wc -l), lines: $(cat "$work/ref"/* | wc -l)"
(cd "$work/ref" && "$check" *)

# astyle on the same damaged texts.
pairs_strip="" pairs_random=""
seed=1
for file in "$work/ref"/*; do
    name=$(basename "$file")
    "$check" --damage strip "$seed" <"$file" >"$work/strip/$name"
    "$check" --damage random "$seed" <"$file" >"$work/random/$name"
    seed=$((seed + 1))
done
(cd "$work/strip" && astyle --style=kr -s4 --convert-tabs -q -n *)
(cd "$work/random" && astyle --style=kr -s4 --convert-tabs -q -n *)
for file in "$work/ref"/*; do
    name=$(basename "$file")
    pairs_strip="$pairs_strip $file $work/strip/$name"
    pairs_random="$pairs_random $file $work/random/$name"
done
echo "astyle on the text with its leading whitespace removed:"
# shellcheck disable=SC2086
"$check" --compare $pairs_strip | tail -n +2
echo "astyle on the text with 0 to 12 random spaces at each line's start:"
# shellcheck disable=SC2086
"$check" --compare $pairs_random | tail -n +2
