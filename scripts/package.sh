#!/bin/sh
# Builds a release of braxle in build-package/ and makes its Debian package there with CPack;
# prints the package's path.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-package"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRAXLE_WERROR=ON -DBRAXLE_TESTS=OFF \
    >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/braxle_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/braxle_*.deb
