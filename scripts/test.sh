#!/bin/sh
# Builds braxle and its tests with warnings as errors and runs every test, the fault tests
# last. With BRAXLE_SANITIZE=ON in the environment it builds and tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-sanitize/ instead. Installs what the build and the
# tests need first when it is missing (see need-packages.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The build tools and the ACL and extended-attribute libraries, GoogleTest (its CMake package
# needs gmock too), groff for the manual page check and patch and git for the diff tests. A test
# that starts to use another tool or library adds its package here.
"$top/scripts/need-packages.sh" cmake g++ make libacl1-dev libattr1-dev libgtest-dev \
    libgmock-dev groff-base patch git
sanitize=${BRAXLE_SANITIZE:-OFF}
if [ "$sanitize" = ON ]; then
    build="$top/build-sanitize"
    type=Debug
else
    build="$top/build"
    type=Release
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DBRAXLE_WERROR=ON \
    -DBRAXLE_TESTS=ON -DBRAXLE_SANITIZE="$sanitize"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" -LE fault
# The fault tests (full disk, kills, refused renames...), on their own so that a build that
# lost them fails here rather than passing without them.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" -L fault
