#!/bin/sh
# Makes sure the Debian packages PACKAGE... are installed. As root it installs the missing ones
# with apt-get; as any other user it installs nothing and stops with the command that would.
# apt-get's own output goes to standard error, so that a script's standard output stays its own.
#
# Usage: scripts/need-packages.sh PACKAGE...
set -eu
if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "need-packages.sh: no dpkg-query here, so the packages $* cannot be checked;" \
        "carrying on as if they were installed" >&2
    exit 0
fi
missing=""
for package in "$@"; do
    # Fully installed only: a removed package whose configuration files are left does not count.
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || status=""
    [ "$status" = installed ] || missing="${missing:+$missing }$package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
    {
        echo "Missing Debian packages: $missing"
        echo "Install them, then run this again:"
        echo
        echo "    sudo apt-get install $missing"
        echo
        echo "(As root, the same without sudo. If apt-get cannot find a package, run"
        echo "apt-get update first.)"
    } >&2
    exit 1
fi
echo "Installing the missing Debian packages: $missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >&2
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing >&2
