#!/bin/sh
# Benchmarks braxle on a tree of real C headers: every *.c and *.h file below SOURCE
# (default /usr/include; hidden entries and symbolic links left out), copied with its
# directories. Round by round, each command gets a fresh copy of the tree, synced to the disk
# before the clock starts:
#
#   braxle DIR, braxle -j 1 DIR, braxle --no-backup DIR, braxle_no_fsync DIR (fsync a no-op),
#   braxle --check DIR (on the original copy: it writes nothing),
#   cp -r of the tree, and cp -r followed by sync -f of the copy (the durable copy),
#   cp -r followed by an fsync of every file and directory of the copy, 64 at a time (the
#   durable copy file by file: what the durability of each file on its own costs at the least),
#   the old way: xargs -n1 braxle, one classic run per file, on every OLD_WAY_SHARE-th file,
#   astyle, GNU indent and clang-format over all the files, each in one process.
#
# It prints the median time of each, its ratio to the durable copy, the processor time and the
# peak resident memory; then runs braxle under low limits of open descriptors, and once on a
# tree of SCALE copies of the headers side by side (the scale run), with its open descriptors
# sampled.
#
# Usage: bench/tree.sh [DIR]   DIR holds the copies (default: a new directory in
#                              ${TMPDIR:-/tmp}); it should be on the disk, not on tmpfs.
# Variables: TREE_RUNS or RUNS   rounds (default 5)
#            SCALE               copies of the headers in the scale run (default 14, about
#                                100,000 files); 0 leaves the scale run out
#            OLD_WAY_SHARE       the old way runs on one file in this many (default 8);
#                                0 leaves it out
#            PEERS               0 leaves out astyle, GNU indent and clang-format
#            TREE_SHARE          the tree holds one file in this many of SOURCE (default 1:
#                                all of them; bench/run.sh gives 4, for a quicker run)
#            SOURCE              where the headers come from (default /usr/include)
#            BASELINE            another braxle binary (an earlier build, say) timed beside this
#                                one in every round, as "baseline DIR", to compare the two
# shellcheck disable=SC2016 # the sh -c scripts take their values as arguments
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
runs=${TREE_RUNS:-${RUNS:-5}}
scale=${SCALE:-14}
old_share=${OLD_WAY_SHARE:-8}
tree_share=${TREE_SHARE:-1}
peers=${PEERS:-1}
baseline=${BASELINE:-}
source=${SOURCE:-/usr/include}

if [ "$peers" != 0 ]; then
    "$top/scripts/need-packages.sh" astyle indent clang-format
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_TESTS=OFF -DBRAXLE_BENCH=ON -DBRAXLE_WERROR=ON \
    >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
braxle="$build/braxle"
no_fsync="$build/bench/braxle_no_fsync"
timed="$build/bench/timed"
sync_each="$build/bench/sync_each"

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/braxle-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' HUP INT TERM
headers="$work/headers"
copy="$work/copy"

# Every SHARE-th name of the NUL-separated list on standard input (the first of each SHARE).
every() {
    tr '\0' '\n' | awk -v share="$1" 'share == 1 || NR % share == 1' | tr '\n' '\0'
}

# Stops the benchmark: a command did not do what it should. Shows what the command KEY said.
broken() {
    echo "tree.sh: $1" >&2
    if [ -s "$work/$2.err" ]; then
        head -5 "$work/$2.err" >&2
    fi
    exit 1
}

# timed_run KEY [TIMED_OPTION]... COMMAND [ARG]...: runs the command under timed, which appends
# "SECONDS PEAK_KIB STATUS PEAK_FDS CPU_SECONDS STDERR_LINES" to $work/KEY.times (PEAK_FDS is -1
# unless -f is given: see timed.cpp); the command's standard error is left in $work/KEY.err and
# its exit status in $status.
timed_run() {
    key=$1
    shift
    # shellcheck disable=SC2046
    set -- $("$timed" -e "$work/$key.err" "$@")
    [ $# = 5 ] || broken "timed could not run $key" "$key"
    status=$3
    echo "$1 $2 $3 $4 $5 $(wc -l <"$work/$key.err")" >>"$work/$key.times"
}

# A fresh copy of the headers at $copy, on the disk; the previous one removed first.
fresh_copy() {
    rm -rf "$copy"
    cp -r "$headers" "$copy"
    sync -f "$copy"
}

# time_formatter KEY COMMAND [ARG]...: times the command on a fresh copy, then checks that it
# ended with status 0, that every file is re-indented and that no temporary is left.
time_formatter() {
    key=$1
    shift
    fresh_copy
    timed_run "$key" "$@" "$copy"
    [ "$status" = 0 ] || broken "$* ended with status $status" "$key"
    "$braxle" --check "$copy" >"$work/check.out" 2>&1 ||
        broken "after $*, braxle --check still lists files" check
    [ -z "$(find "$copy" -name '*.tmp')" ] || broken "$* left temporaries" "$key"
}

# time_peer KEY COMMAND [ARG]...: times the command given every file of a fresh copy at once;
# its exit status is noted, not checked.
time_peer() {
    key=$1
    shift
    fresh_copy
    (cd "$copy" && timed_run "$key" -l "$work/all.list" "$@")
}

# The median of field FIELD (default 1, the time) over KEY's runs.
median() {
    cut -d' ' -f"${2:-1}" "$work/$1.times" | sort -n |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The largest of field FIELD over KEY's runs.
largest() {
    cut -d' ' -f"$2" "$work/$1.times" | sort -n | tail -1
}

# The files, NUL-separated, as ./NAME below the tree: what braxle finds in a directory (names
# of more than two characters ending in .c or .h, no hidden entries, no symbolic links), less
# the names that hold a newline, which the lists here cannot carry.
newline='
'
(cd "$source" && find . \( -name '.?*' -o -name "*$newline*" \) -prune -o -type f -name '?*.[ch]' -print0) |
    sort -z | every "$tree_share" >"$work/all.list"
mkdir "$headers"
(cd "$source" && tar -c --null -T "$work/all.list" -f -) | (cd "$headers" && tar -x -f -)
files=$(tr -cd '\0' <"$work/all.list" | wc -c)
directories=$(find "$headers" -type d | wc -l)
megabytes=$(du -s --apparent-size -B 1 "$headers" | awk '{ printf "%.0f", $1 / 1e6 }')
if [ "$old_share" != 0 ]; then
    every "$old_share" <"$work/all.list" >"$work/old.list"
    old_files=$(tr -cd '\0' <"$work/old.list" | wc -c)
fi
echo "machine: $(nproc) cores, $(uname -srm)," \
    "$(df -T "$work" | awk 'NR == 2 { print $2 }') under $work;" \
    "load average at the start $(cut -d' ' -f1 /proc/loadavg)"
if version=$(git -C "$top" rev-parse --short HEAD 2>/dev/null); then
    git -C "$top" diff --quiet HEAD -- src 2>/dev/null || version="$version, with changes to src/"
    echo "braxle: $version"
fi

round=0
while [ "$round" -lt "$runs" ]; do
    round=$((round + 1))
    echo "tree.sh: round $round of $runs" >&2
    time_formatter braxle "$braxle"
    time_formatter braxle_j1 "$braxle" -j 1
    time_formatter no_backup "$braxle" --no-backup
    time_formatter no_fsync "$no_fsync"
    if [ -n "$baseline" ]; then
        time_formatter baseline "$baseline"
    fi

    # --check writes nothing: status 1 says that some file would change, as here.
    sync -f "$headers"
    timed_run check "$braxle" --check "$headers"
    [ "$status" -le 1 ] || broken "braxle --check ended with status $status" check

    rm -rf "$copy"
    sync -f "$work"
    timed_run cp cp -r "$headers" "$copy"
    [ "$status" = 0 ] || broken "cp -r ended with status $status" cp
    rm -rf "$copy"
    sync -f "$work"
    timed_run durable sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$headers" "$copy"
    [ "$status" = 0 ] || broken "cp -r and sync -f ended with status $status" durable
    rm -rf "$copy"
    sync -f "$work"
    timed_run by_file sh -c 'cp -r "$1" "$2" && "$3" "$2"' sh "$headers" "$copy" "$sync_each"
    [ "$status" = 0 ] || broken "cp -r and sync_each ended with status $status" by_file

    if [ "$old_share" != 0 ]; then
        fresh_copy
        (cd "$copy" && timed_run old_way sh -c 'xargs -0 -n1 "$1" <"$2"' sh "$braxle" "$work/old.list")
        [ "$(tail -1 "$work/old_way.times" | cut -d' ' -f3)" = 0 ] ||
            broken "xargs -n1 braxle did not end with status 0" old_way
        (cd "$copy" && xargs -0 "$braxle" --check <"$work/old.list" >"$work/check.out" 2>&1) ||
            broken "after xargs -n1 braxle, braxle --check still lists files" check
    fi

    if [ "$peers" != 0 ]; then
        time_peer astyle astyle --options=none --quiet --suffix=none
        VERSION_CONTROL=none time_peer indent indent -npro
        time_peer clang_format clang-format -i -style=LLVM
    fi
    rm -rf "$copy"
done

durable=$(median durable)
if [ "$tree_share" = 1 ]; then
    from="from $source"
else
    from="(one in $tree_share of those in $source)"
fi
echo "tree: $files files ($megabytes MB) in $directories directories $from, $runs runs each," \
    "medians:"
printf '  %-40s %8s %9s %8s %9s\n' "" seconds "x durable" "CPU s" "peak KiB"
show() {
    seconds=$(median "$1")
    printf '  %-40s %8.3f %9.2f %8.3f %9d\n' "$2" "$seconds" "$(echo "$seconds $durable" |
        awk '{ print $1 / $2 }')" "$(median "$1" 5)" "$(largest "$1" 2)"
}
show braxle "braxle DIR"
show braxle_j1 "braxle -j 1 DIR"
show no_backup "braxle --no-backup DIR"
show no_fsync "braxle_no_fsync DIR (fsync a no-op)"
show check "braxle --check DIR (writes nothing)"
if [ -n "$baseline" ]; then
    show baseline "baseline DIR ($baseline)"
    echo "$(median braxle) $(median baseline)" |
        awk '{ printf "  braxle DIR / baseline DIR: %.2f\n", $1 / $2 }'
fi
show cp "cp -r"
show durable "cp -r, then sync -f of the copy"
show by_file "cp -r, then fsync of each file and dir"
if [ "$old_share" != 0 ]; then
    show old_way "xargs -n1 braxle, $old_files files"
    old_seconds=$(median old_way)
    old_all=$(echo "$old_seconds $files $old_files" | awk '{ print $1 * $2 / $3 }')
    printf '  %-40s %8.3f %9.2f\n' "  scaled to all $files files" "$old_all" \
        "$(echo "$old_all $durable" | awk '{ print $1 / $2 }')"
    echo "$old_seconds $old_files" | awk '{ printf "    (%.2f ms a file)\n", $1 * 1000 / $2 }'
fi
if [ "$peers" != 0 ]; then
    show astyle "astyle --suffix=none FILE..."
    show indent "GNU indent FILE... (no backups)"
    show clang_format "clang-format -i FILE..."
    for key in astyle indent clang_format; do
        statuses=$(cut -d' ' -f3 "$work/$key.times" | sort -nu | tr '\n' ' ')
        if [ "$statuses" != "0 " ] || [ "$(largest "$key" 6)" != 0 ]; then
            echo "  note: $key exit status ${statuses}(over the runs)," \
                "$(largest "$key" 6) lines on standard error, the first:"
            head -1 "$work/$key.err" | cut -c1-150 | sed 's/^/    /'
        fi
    done
fi

braxle_seconds=$(median braxle)
echo "$braxle_seconds $durable" | awk '{
    r = $1 / $2
    printf "braxle DIR / durable copy: %.2f (target at most 2.0, aim 1.3): %s\n", r,
        (r <= 2.0 ? "met" : "not met") }'
# One line per ratio to the yardstick measured in the same rounds (grep '^ratio' in a log).
ratio() {
    echo "$2 $3 $4" | awk -v what="$1" '{
        r = $1 / $2
        printf "ratio %-58s %6.2f  (target %.2f: %s)\n", what, r, $3, (r <= $3 ? "met" : "not met") }'
}
ratio "tree: braxle DIR / durable copy, wall" "$braxle_seconds" "$durable" 1.3
ratio "tree: braxle --no-backup DIR / durable copy, wall" "$(median no_backup)" "$durable" 1.3
ratio "tree: braxle_no_fsync DIR / cp -r, wall" "$(median no_fsync)" "$(median cp)" 2.0
# What syncing each file on its own costs at the least, and braxle against that floor.
floor() {
    echo "$2 $3" | awk -v what="$1" '{ printf "ratio %-58s %6.2f  (no target)\n", what, $1 / $2 }'
}
floor "tree: durable copy file by file / durable copy, wall" "$(median by_file)" "$durable"
floor "tree: braxle DIR / durable copy file by file, wall" "$braxle_seconds" "$(median by_file)"
floor "tree: braxle --no-backup DIR / durable copy file by file, wall" "$(median no_backup)" \
    "$(median by_file)"
if [ "$peers" != 0 ]; then
    fastest=$( (for key in astyle indent clang_format; do echo "$(median "$key") $key"; done) |
        sort -n | head -1)
    echo "$fastest $braxle_seconds" | awk '{
        r = $1 / $3
        printf "fastest peer (%s) / braxle DIR: %.2f (target at least 3): %s\n", $2, r,
            (r >= 3 ? "met" : "not met") }'
fi

# Open descriptors: braxle run with low limits (prlimit, from util-linux, sets the limit and
# becomes braxle in the same process, whose descriptors are sampled).
echo "open descriptors (limit here: $(prlimit --nofile --output SOFT --noheadings | tr -d ' ')):"
for limit in 256 1024; do
    fresh_copy
    rm -f "$work/limited.times"
    timed_run limited -f prlimit --nofile="$limit" "$braxle" "$copy"
    # shellcheck disable=SC2046
    set -- $(tail -1 "$work/limited.times")
    printf '  limit %-5s status %s, at most %s open, %s messages' "$limit" "$3" "$4" "$6"
    if [ "$6" != 0 ]; then
        printf ' (%s of them "Too many open files"), the first:\n    %s\n' \
            "$(grep -c 'Too many open files' "$work/limited.err")" "$(head -1 "$work/limited.err")"
    else
        printf '\n'
    fi
done
rm -rf "$copy"

if [ "$scale" != 0 ]; then
    echo "tree.sh: scale run" >&2
    # Making the tree (copies, then sync -f) is timed too: it is a durable copy of it.
    sync -f "$work"
    timed_run scale_copy sh -c 'mkdir "$1" && i=0 && while [ $i -lt "$3" ]; do
        i=$((i + 1)); cp -r "$2" "$1/copy$i" || exit 1; done && sync -f "$1"' \
        sh "$work/scale" "$headers" "$scale"
    [ "$status" = 0 ] || broken "the scale tree could not be made" scale_copy
    timed_run scale -f "$braxle" "$work/scale"
    [ "$status" = 0 ] || broken "braxle on the scale tree ended with status $status" scale
    "$braxle" --check "$work/scale" >"$work/check.out" 2>&1 ||
        broken "after braxle on the scale tree, braxle --check still lists files" check
    scale_files=$((files * scale))
    echo "scale run: braxle DIR on $scale copies of the tree, $scale_files files, once:"
    # shellcheck disable=SC2046
    set -- $(tail -1 "$work/scale.times")
    echo "$1 $scale_files $braxle_seconds $files $(median scale_copy) $2 $4 $5" | awk '{
        printf "  %.2f s (CPU %.2f s), %.3f ms a file; on %d files %.3f ms a file: %.2f times that\n",
            $1, $8, $1 * 1000 / $2, $4, $3 * 1000 / $4, ($1 / $2) / ($3 / $4)
        printf "  cp -r of the same files, then sync -f: %.2f s (braxle %.2f times that)\n",
            $5, $1 / $5
        printf "  peak resident memory %.1f MB (target under 64 MB): %s\n", $6 / 1024,
            ($6 / 1024 < 64 ? "met" : "not met")
        printf "  open descriptors, sampled every millisecond: at most %d\n", $7 }'
    rm -rf "$work/scale"
fi
echo "load average at the end $(cut -d' ' -f1 /proc/loadavg)"
