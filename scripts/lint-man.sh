#!/bin/sh
# Renders a manual page with every groff warning turned on and fails when groff prints
# anything: a page that renders cleanly here renders cleanly under man -l.
set -eu
page=${1:?usage: lint-man.sh PAGE}
if ! command -v groff >/dev/null 2>&1; then
    echo "lint-man.sh: groff is not installed, so $page cannot be checked" \
        "(install the Debian package groff-base: apt-get install groff-base)" >&2
    exit 1
fi
status=0
warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>&1) || status=$?
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "lint-man.sh: groff failed on $page with status $status and said nothing" >&2
    exit 1
fi
