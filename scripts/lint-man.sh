#!/bin/sh
# Renders a manual page with every groff warning turned on and fails when groff prints
# anything: a page that renders cleanly here renders cleanly under man -l.
set -eu
page=${1:?usage: lint-man.sh PAGE}
warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi
