#!/bin/sh
# Benchmarks braxle on a generated C source of about 40 MB: times braxle (trace to /dev/null),
# braxle --check, cp and cat on the same file, prints medians and braxle's ratio to cp and its
# peak memory, then runs the indent_line micro-benchmarks, then a quick tree benchmark
# (bench/tree.sh: braxle on a copy of the headers under /usr/include, against a durable copy
# and other formatters) on one header in four (unless TREE_SHARE is given) with a small scale
# run (unless SCALE is given), then bench/memory.sh (peak memory and time of every form on large
# files; small ones with RUNS=1), then bench/changed.sh (--changed on a repository of 3,000
# headers of which 10 changed, against --check of the whole tree), and at the end every ratio
# to its yardstick (one line each, beginning with "ratio"). bench/tree.sh alone times the whole
# tree.
#
# Usage: bench/run.sh [DIR]   DIR holds the generated file and the trees (default: a new
#                             directory in ${TMPDIR:-/tmp}); give /dev/shm to leave the disk out.
# RUNS (default 7 for the file, 5 for the tree) sets the timed runs of each command; see
# bench/tree.sh for the variables of the tree benchmark.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_TESTS=OFF -DBRAXLE_BENCH=ON -DBRAXLE_WERROR=ON \
    >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/braxle-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/make_c_source" "$work/large.c" 40000000
echo "machine: $(nproc) cores, $(uname -srm), $(df -T "$work" | awk 'NR == 2 { print $2 }') under $work"
"$build/bench/whole_run" "$build/braxle" "$work/large.c" "${RUNS:-7}" "$build/bench/braxle_no_fsync" \
    >"$work/file.out"
cat "$work/file.out"
echo
if [ -x "$build/bench/indent_line_bench" ]; then
    "$build/bench/indent_line_bench" --benchmark_min_time=0.5
else
    echo "indent_line_bench: not built (it needs Google Benchmark: libbenchmark-dev)"
fi
echo
TREE_SHARE=${TREE_SHARE:-4} SCALE=${SCALE:-2} "$top/bench/tree.sh" "$work" >"$work/tree.out"
cat "$work/tree.out"
echo
"$top/bench/memory.sh" "$work"
echo
"$top/bench/changed.sh" "$work"
echo
# Every ratio to its yardstick again, together, so that a regression shows at the end of a log.
echo "ratios (each to its yardstick measured in the same rounds):"
grep -h '^ratio' "$work/file.out" "$work/tree.out"
