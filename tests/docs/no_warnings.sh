#!/bin/sh
# Runs doxygen over the public headers with the build's Doxyfile, into a
# temporary directory, and fails on any warning (an undocumented call, a
# @param naming no parameter, a broken reference).
#
# no_warnings.sh DOXYFILE
# Without doxygen the test is skipped (status 77), except in CI (CI set),
# where doxygen is installed and its absence is a failure.
set -eu

doxyfile=$1

if ! command -v doxygen >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
        echo "FAIL: doxygen is not installed, and CI is set (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
    echo "SKIP: doxygen is not installed (install it with scripts/install-deps.sh as root)"
    exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/slotio-docs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The same settings, written elsewhere; warnings are collected even if doxygen
# itself would not fail on them.
status=0
{ cat "$doxyfile"; echo "OUTPUT_DIRECTORY = $tmp/out"; echo "WARN_LOGFILE = $tmp/warnings"; } |
    doxygen - >"$tmp/log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$tmp/warnings" ]; then
    cat "$tmp/log" "$tmp/warnings" >&2 2>/dev/null || true
    echo "FAIL: doxygen reported warnings or failed (status $status)" >&2
    exit 1
fi
for f in man/man3/slotio.h.3 man/man3/Open_Slot.3 html/index.html; do
    [ -s "$tmp/out/$f" ] || { echo "FAIL: doxygen wrote no $f" >&2; exit 1; }
done
echo "no warnings"
