#!/bin/sh
# Benchmarks braxle on a generated C source of about 40 MB: times braxle (trace to /dev/null),
# cp and cat on the same file, prints medians and braxle's ratio to cp and its peak memory,
# then runs the indent_line micro-benchmarks.
#
# Usage: bench/run.sh [DIR]   DIR holds the generated file (default: a new directory in
#                             ${TMPDIR:-/tmp}); give /dev/shm to leave the disk out.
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
"$build/bench/whole_run" "$build/braxle" "$work/large.c" "${RUNS:-7}" "$build/bench/braxle_no_fsync"
echo
"$build/bench/indent_line_bench" --benchmark_min_time=0.5
