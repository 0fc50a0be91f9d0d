#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, replays every kept regression input, then fuzzes for SECONDS (default 60),
# starting from the test fixtures, the example and the seeds in fuzz/seeds/. A crashing input is written to
# build-fuzz/crashes/; copy it into fuzz/regressions/ once the fault is fixed.
#
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-fuzz"
seconds=${1:-60}
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRAXLE_FUZZ=ON -DBRAXLE_TESTS=OFF -DBRAXLE_WERROR=ON >/dev/null
cmake --build "$build" --target line_pipeline_fuzz aligned_fuzz -j "$(nproc)" >/dev/null
fuzzer="$build/fuzz/line_pipeline_fuzz"

# Replaying the regressions first: each must pass on its own.
regressions=$(find "$top/fuzz/regressions" -type f ! -name README.md | sort)
if [ -n "$regressions" ]; then
    # shellcheck disable=SC2086
    "$fuzzer" $regressions
fi

corpus="$build/corpus"
mkdir -p "$corpus" "$build/crashes"
for seed in "$top"/tests/fixtures/* "$top"/examples/* "$top"/fuzz/seeds/*; do
    # The first byte of an input picks the read size: 3 gives reads of 64 bytes.
    { printf '\003'; cat "$seed"; } >"$corpus/seed-$(basename "$seed")"
done
"$fuzzer" "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -artifact_prefix="$build/crashes/" -print_final_stats=1

# The aligned style, on the same seeds (without the read-size byte) for a third of the time.
aligned_corpus="$build/corpus-aligned"
mkdir -p "$aligned_corpus"
for seed in "$top"/tests/fixtures/* "$top"/examples/*; do
    cp "$seed" "$aligned_corpus/seed-$(basename "$seed")"
done
"$build/fuzz/aligned_fuzz" "$aligned_corpus" -max_total_time=$((seconds / 3 + 1)) \
    -max_len=16384 -timeout=10 -artifact_prefix="$build/crashes/aligned-" -print_final_stats=1
