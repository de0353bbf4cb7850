#!/bin/sh
# Builds the Debian packages of this build, installs them into this machine
# with dpkg, and checks them the way a user of the packages would: the manual
# pages of the tools and the reference pages of the calls are found,
# pkg-config knows slotio, and the example programs
# build against /usr with pkg-config and find_package(slotio) and run under the
# installed pacsim. The packages are purged again at the end.
#
# It changes /usr, so it runs only as root and only when asked: in CI (CI set)
# or with SLOTIO_PACKAGE_TEST=1. Otherwise it is skipped (status 77).
#
# package_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER LIBDIR
set -eu

build=$1 src=$2 version=$3 cc=$4 lib=$5
packages="libslotio-dev slotio-tools slotio-sim"

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${CI:-}" ] || [ "${SLOTIO_PACKAGE_TEST:-}" = 1 ] ||
    skip "installs packages into /usr: runs in CI or with SLOTIO_PACKAGE_TEST=1"
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
# One run at a time on this machine (two checkouts testing at once would
# install over each other): wait for the other to finish.
exec 9>/tmp/slotio-package-test.lock
flock -w 1200 9 || fail "another run of this test held the lock for 20 minutes"
for p in $packages; do
    if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        skip "$p is already installed here; remove it (dpkg --purge $packages) to run this test"
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/slotio-package.XXXXXX")
purge() { dpkg --purge $packages >"$tmp/purge.log" 2>&1 || cat "$tmp/purge.log" >&2; rm -rf "$tmp"; }
trap purge EXIT

# The reference documentation goes into libslotio-dev, as make package does it.
cmake --build "$build" --target docs >"$tmp/docs.log" 2>&1 || { cat "$tmp/docs.log"; fail "building the docs"; }
(cd "$build" && cpack -G DEB -B "$tmp/packages") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
set -- "$tmp"/packages/*.deb
[ $# -eq 3 ] || fail "cpack made $# packages, not 3: $*"
for p in $packages; do
    ls "$tmp/packages/${p}_${version}_"*.deb >/dev/null 2>&1 || fail "no package ${p}_${version}: $*"
done

dpkg -i "$@" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i"; }
for p in $packages; do
    dpkg-query -W -f '${Status}' "$p" | grep -q 'install ok installed' || fail "$p is not installed after dpkg -i"
done

# What a user looks for first.
man -w fetch_id >/dev/null 2>&1 || fail "man -w fetch_id finds no manual page"
man -w pacsim >/dev/null 2>&1 || fail "man -w pacsim finds no manual page"
man -w slotio.h >/dev/null 2>&1 || fail "man -w slotio.h finds no reference page"
man -P cat 3 Open_Slot 2>/dev/null | grep -q 'int Open_Slot (int slot)' ||
    fail "man 3 Open_Slot does not show the call"
got=$(pkg-config --modversion slotio) || fail "pkg-config finds no slotio in /usr"
[ "$got" = "$version" ] || fail "pkg-config --modversion slotio gives '$got', not $version"
[ "$(command -v fetch_id)" = /usr/bin/fetch_id ] || fail "fetch_id is not on the PATH from /usr/bin"
[ "$(command -v pacsim)" = /usr/bin/pacsim ] || fail "pacsim is not on the PATH from /usr/bin"

# The packages together hold what the install rules install, and nothing twice.
dpkg -L $packages | grep -v '^$' | sort | uniq -d | while read -r f; do
    [ -d "$f" ] || fail "installed by two packages: $f"
done

SLOTIO_INSTALLED_PREFIX=/usr sh "$src/tests/install/consumer_test.sh" "$build" "$src" "$version" "$cc" "" "$lib" ||
    fail "the example programs against the packages in /usr"

purge
trap - EXIT
for p in $packages; do
    if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        fail "$p is still installed after dpkg --purge"
    fi
done
[ ! -e /usr/include/slotio.h ] || fail "/usr/include/slotio.h is left after dpkg --purge"
echo "the Debian packages of slotio $version install, serve their users and purge cleanly"
