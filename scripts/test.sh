#!/bin/sh
# Builds braxle and its tests with warnings as errors and runs every test, the fault tests
# last. With BRAXLE_SANITIZE=ON in the environment it builds and tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-sanitize/ instead. With BRAXLE_TSAN=ON it builds
# under ThreadSanitizer in build-tsan/ and runs the tests whose code runs on several threads.
# Installs what the build and the tests need first when it is missing (see need-packages.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The build tools and the ACL and extended-attribute libraries, GoogleTest (its CMake package
# needs gmock too), groff for the manual page check and patch and git for the diff tests. A test
# that starts to use another tool or library adds its package here.
"$top/scripts/need-packages.sh" cmake g++ make libacl1-dev libattr1-dev libgtest-dev \
    libgmock-dev groff-base patch git
sanitize=${BRAXLE_SANITIZE:-OFF}
tsan=${BRAXLE_TSAN:-OFF}
if [ "$sanitize" = ON ] && [ "$tsan" = ON ]; then
    echo "test.sh: BRAXLE_SANITIZE=ON and BRAXLE_TSAN=ON cannot be built together;" \
        "run them one after the other" >&2
    exit 2
fi
if [ "$tsan" = ON ]; then
    build="$top/build-tsan"
    type=RelWithDebInfo
elif [ "$sanitize" = ON ]; then
    build="$top/build-sanitize"
    type=Debug
else
    build="$top/build"
    type=Release
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DBRAXLE_WERROR=ON \
    -DBRAXLE_TESTS=ON -DBRAXLE_SANITIZE="$sanitize" -DBRAXLE_TSAN="$tsan"
cmake --build "$build" -j "$(nproc)"

if [ "$tsan" = ON ]; then
    # The tests of code that runs on several threads: the formatter run in this process and as
    # the built tool (its tests, with every -j, and with settings files that give each file its
    # own options), the file operations it calls from its threads, the indenter's runs side by
    # side, the thread pool's rounds (run and started), and the fault tests that start
    # formatter runs (two at once on one file among them). A race reported in a test program
    # fails it with status 66; one in the built tool changes what a test reads on its standard
    # error, which fails it too.
    threaded='^(Formatter|FormatterLocks|Tree|Filter|FileOps|Settings)\.'
    threaded="$threaded|^Indenter\.RunsSideBySideKeepTheirOwnState\$|^ThreadPool\."
    threaded="$threaded|^Faults\.(UsageAndOpenErrorsTouchNothing|TwoRunsOnTheSameFileTakeTurns)\$"
    # ThreadSanitizer stops with "unexpected memory mapping" where the kernel places mappings
    # at random over more address bits than it expects (vm.mmap_rnd_bits above 28 on x86-64):
    # the tests run with address randomisation off for them and the processes they start,
    # wherever this process may turn it off (setarch -R needs no privilege).
    no_aslr=""
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        no_aslr="setarch $(uname -m) -R"
    fi
    # shellcheck disable=SC2086 # $no_aslr is a command and its arguments, or nothing
    $no_aslr ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" \
        -R "$threaded"
    exit 0
fi
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" -LE fault
# The fault tests (full disk, kills, refused renames...), on their own so that a build that
# lost them fails here rather than passing without them.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" -L fault
