#!/bin/sh
# Benchmarks --changed: a git repository of FILES headers from /usr/include (default 3000), one
# commit, then an edit to CHANGED of them (default 10). Round by round it times
#
#   braxle --check --changed        (asks git, then reads the changed files only)
#   braxle --check .                (reads the whole tree)
#   braxle --check F1 ... F10       (the changed files named by hand: what they cost alone)
#   git diff --unified=0 HEAD       (what git itself takes to find the changed lines)
#
# and prints the median of each and the ratios. The first should cost about what the third
# does, plus git's own time, not what the second does.
#
# Usage: bench/changed.sh [DIR]   DIR holds the repository (default: a new directory in
#                                 ${TMPDIR:-/tmp})
# Variables: RUNS (default 7), FILES, CHANGED
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
runs=${RUNS:-7}
files=${FILES:-3000}
changed=${CHANGED:-10}
"$top/scripts/need-packages.sh" git cmake g++ make libacl1-dev libattr1-dev libbenchmark-dev
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_TESTS=OFF -DBRAXLE_BENCH=ON \
    -DBRAXLE_WERROR=ON >/dev/null
cmake --build "$build" --target braxle timed -j "$(nproc)" >/dev/null
braxle="$build/braxle"
timed="$build/bench/timed"

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/braxle-changed.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' HUP INT TERM
repo="$work/repo"
mkdir "$repo"
# The first FILES headers in name order, flattened into a few directories.
find /usr/include -type f -name '*.h' | LC_ALL=C sort | head -n "$files" | awk '{ print NR, $0 }' |
    while read -r number path; do
        mkdir -p "$repo/d$((number % 30))"
        cp "$path" "$repo/d$((number % 30))/f$number.h"
    done
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=bench -c user.email=bench@localhost -c commit.gpgsign=false \
    commit -q -m headers
# An edit to every (FILES / CHANGED)-th file: a badly indented declaration in its middle.
step=$((files / changed))
names=""
number=$step
while [ "$number" -le "$files" ] && [ "$(echo "$names" | wc -w)" -lt "$changed" ]; do
    name="d$((number % 30))/f$number.h"
    lines=$(wc -l <"$repo/$name")
    sed -i "$((lines / 2 + 1))i\\
int braxle_bench_edit;" "$repo/$name"
    names="$names $name"
    number=$((number + step))
done

median() {
    sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
: >"$work/changed" && : >"$work/tree" && : >"$work/named" && : >"$work/git"
round=0
while [ "$round" -lt "$runs" ]; do
    (cd "$repo" && "$timed" "$braxle" --check --changed) | cut -d' ' -f1 >>"$work/changed"
    (cd "$repo" && "$timed" "$braxle" --check .) | cut -d' ' -f1 >>"$work/tree"
    # shellcheck disable=SC2086 # the names hold no spaces
    (cd "$repo" && "$timed" "$braxle" --check $names) | cut -d' ' -f1 >>"$work/named"
    (cd "$repo" && "$timed" git diff --unified=0 HEAD) | cut -d' ' -f1 >>"$work/git"
    round=$((round + 1))
done
c=$(median <"$work/changed")
t=$(median <"$work/tree")
n=$(median <"$work/named")
g=$(median <"$work/git")
echo "--changed on $files files, $changed changed ($runs rounds, median seconds):"
echo "  braxle --check --changed      $c"
echo "  braxle --check . (whole tree) $t"
echo "  braxle --check (the $changed files) $n"
echo "  git diff --unified=0 HEAD     $g"
awk -v c="$c" -v t="$t" -v n="$n" -v g="$g" 'BEGIN {
    printf "  --changed / whole tree: %.3f   --changed / (the files alone + git diff): %.2f\n",
        c / t, c / (n + g) }'
