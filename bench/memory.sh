#!/bin/sh
# Peak memory and time of every form of braxle on single large files: a file of nothing but
# newlines, a made-up C source as carelessly indented as bench/make_c_source writes it, the
# same source already re-indented, and a file of NUL bytes. For each file it runs
#
#   braxle DIR            the formatter run on a directory that holds the file (a fresh copy)
#   braxle --check FILE, braxle --diff FILE (its output to /dev/null)
#   braxle - < FILE, braxle --check - < FILE, braxle --diff - < FILE (the filter)
#   braxle FILE           the classic run, trace to /dev/null (a fresh copy; not on the NUL file)
#
# and then the filter on an endless input, braxle - < /dev/zero, under a limit of 1 GB of
# address space (the first byte already decides that the input is refused). It prints, for
# each, the median time in seconds, the largest peak resident memory in MB (ru_maxrss of the
# run) and the exit status.
#
# Usage: bench/memory.sh [DIR]   DIR holds the files (default: a new directory in
#                                ${TMPDIR:-/tmp})
# Variables: RUNS      runs of each command (default 3)
#            QUICK     when set, or when RUNS is 1: small files (4 MB, NUL file 16 MB), for CI
#            SIZE_MB   the size of the newline and C files (default 64)
#            NUL_MB    the size of the NUL file (default 512)
#            BRAXLE    the braxle to measure (default the one built in build-bench/)
# shellcheck disable=SC2016 # the sh -c scripts take their values as arguments
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
runs=${RUNS:-3}
if [ -n "${QUICK:-}" ] || [ "$runs" = 1 ]; then
    size_mb=${SIZE_MB:-4}
    nul_mb=${NUL_MB:-16}
else
    size_mb=${SIZE_MB:-64}
    nul_mb=${NUL_MB:-512}
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_TESTS=OFF -DBRAXLE_BENCH=ON \
    -DBRAXLE_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target braxle timed make_c_source >/dev/null
braxle=${BRAXLE:-$build/braxle}
timed="$build/bench/timed"

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/braxle-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' HUP INT TERM
mb=1048576

head -c $((size_mb * mb)) /dev/zero | tr '\0' '\n' >"$work/newlines.c"
"$build/bench/make_c_source" "$work/careless.c" $((size_mb * mb))
cp "$work/careless.c" "$work/tidy.c"
"$braxle" --no-backup "$work/tidy.c"
head -c $((nul_mb * mb)) /dev/zero >"$work/nul.c"

# measure LABEL FILE FRESH SCRIPT: runs the shell SCRIPT $runs times under timed, with $1 the
# braxle to measure and $2 the file to work on: FILE itself, or with FRESH=1 a fresh copy of it
# alone in the directory $work/run (made before the clock starts). Prints the median time, the
# largest peak memory and the statuses.
measure() {
    m_label=$1 m_file=$2 m_fresh=$3 m_script=$4
    m_times="" m_peak=0 m_statuses=""
    m_run=0
    while [ "$m_run" -lt "$runs" ]; do
        m_target=$m_file
        if [ "$m_fresh" = 1 ]; then
            rm -rf "$work/run"
            mkdir "$work/run"
            cp "$m_file" "$work/run/f.c"
            sync -f "$work/run/f.c"
            m_target="$work/run/f.c"
        fi
        # shellcheck disable=SC2046
        set -- $("$timed" sh -c "$m_script" sh "$braxle" "$m_target")
        m_times="$m_times $1"
        if [ "$2" -gt "$m_peak" ]; then
            m_peak=$2
        fi
        case " $m_statuses " in *" $3 "*) ;; *) m_statuses="$m_statuses $3" ;; esac
        m_run=$((m_run + 1))
    done
    m_median=$(echo "$m_times" | tr ' ' '\n' | sed '/^$/d' | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    printf '%-36s %-12s %9s %10.1f  %s\n' "$m_label" "$(basename "$m_file")" "$m_median" \
        "$(echo "$m_peak" | awk '{ print $1 / 1024 }')" "${m_statuses# }"
}

echo "machine: $(nproc) cores, $(uname -srm); files of $size_mb MB, NUL file of $nul_mb MB," \
    "$runs runs each, under $work"
printf '%-36s %-12s %9s %10s  %s\n' "form" "file" "seconds" "peak MB" "status"
for file in newlines.c careless.c tidy.c nul.c; do
    path="$work/$file"
    measure "braxle DIR" "$path" 1 'exec "$1" "${2%/*}"'
    measure "braxle --check FILE" "$path" 0 'exec "$1" --check "$2"'
    measure "braxle --diff FILE" "$path" 0 'exec "$1" --diff "$2"'
    measure "braxle - < FILE" "$path" 0 'exec "$1" - <"$2"'
    measure "braxle --check - < FILE" "$path" 0 'exec "$1" --check - <"$2"'
    measure "braxle --diff - < FILE" "$path" 0 'exec "$1" --diff - <"$2"'
    if [ "$file" != nul.c ]; then
        measure "braxle FILE (classic)" "$path" 1 'exec "$1" "$2" 2>/dev/null'
    fi
done
measure "braxle - < /dev/zero (1 GB limit)" /dev/zero 0 \
    'ulimit -v 1048576; exec "$1" - </dev/zero 2>/dev/null'
