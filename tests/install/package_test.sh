#!/bin/sh
# Builds the Debian packages of this build, checks them with lintian (any
# error fails; the warnings left are printed), installs them into this machine
# with dpkg, and checks them the way a distribution and a user of the packages
# would: Debian's copyright and changelog in each, nothing unstripped, the
# library in the multiarch folder and known to the loader, the dependencies on
# libslotio0; the manual pages are found, pkg-config knows slotio, and the
# example programs build against /usr with pkg-config and find_package(slotio)
# and run on the controller's build and under the installed pacsim, as the
# tools do (consumer_test.sh). The packages are purged again at the end, and
# nothing of them may be left.
#
# It changes /usr, so it runs only as root and only when asked: in CI (CI set)
# or with SLOTIO_PACKAGE_TEST=1. Otherwise it is skipped (status 77).
#
# package_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER LIBDIR
set -eu

build=$1 src=$2 version=$3 cc=$4 lib=$5
packages="libslotio0 libslotio-dev slotio-tools slotio-sim"

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${CI:-}" ] || [ "${SLOTIO_PACKAGE_TEST:-}" = 1 ] ||
    skip "installs packages into /usr: runs in CI or with SLOTIO_PACKAGE_TEST=1"
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
# A minimal system that leaves documents or manual pages out of every package
# cannot show what the packages carry there.
if grep -Eqs '^path-exclude=?[[:space:]]*/usr/share/(doc|man)' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    skip "dpkg here leaves /usr/share/doc or /usr/share/man out (path-exclude in /etc/dpkg/dpkg.cfg.d)"
fi
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
# One run at a time on this machine (two checkouts testing at once would
# install over each other): wait for the other to finish.
exec 9>/tmp/slotio-package-test.lock
flock -w 1200 9 || fail "another run of this test held the lock for 20 minutes"
for p in $packages; do
    if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        skip "$p is already installed here; remove it (dpkg --purge $packages) to run this test"
    fi
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$lib" = "lib/$multiarch" ] ||
    fail "the build's libdir is $lib, not Debian's multiarch lib/$multiarch (configure with the default preset)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/slotio-package.XXXXXX")
purge() { dpkg --purge $packages >"$tmp/purge.log" 2>&1 || cat "$tmp/purge.log" >&2; rm -rf "$tmp"; }
trap purge EXIT

# The reference documentation goes into libslotio-dev, as make package does it.
cmake --build "$build" --target docs >"$tmp/docs.log" 2>&1 || { cat "$tmp/docs.log"; fail "building the docs"; }
(cd "$build" && cpack -G DEB -B "$tmp/packages") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
set -- "$tmp"/packages/*.deb
[ $# -eq 4 ] || fail "cpack made $# packages, not 4: $*"
for p in $packages; do
    deb=$(ls "$tmp/packages/${p}_${version}_"*.deb 2>/dev/null) || fail "no package ${p}_${version}: $*"
    echo "$p: $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
    [ "$p" = libslotio0 ] || dpkg-deb -f "$deb" Depends | grep -Fq "libslotio0 (= $version)" ||
        fail "$p does not depend on libslotio0 (= $version): $(dpkg-deb -f "$deb" Depends)"
done

# Debian's rules, as lintian knows them: an error fails, a warning is shown.
status=0
lintian --fail-on error "$@" >"$tmp/lintian.out" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian.out" || echo "lintian: no errors, no warnings"
grep -q '^E: ' "$tmp/lintian.out" && fail "lintian finds errors in the packages"
[ $status -eq 0 ] || fail "lintian failed (status $status)"

dpkg -i "$@" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i"; }
for p in $packages; do
    dpkg-query -W -f '${Status}' "$p" | grep -q 'install ok installed' || fail "$p is not installed after dpkg -i"
done
dpkg -L $packages | grep -v '^$' | sort -u >"$tmp/files"

# Each package's copyright and changelog, the changelog's latest entry this version.
for p in $packages; do
    [ -f "/usr/share/doc/$p/copyright" ] || fail "$p has no /usr/share/doc/$p/copyright"
    grep -q '^License: Expat' "/usr/share/doc/$p/copyright" || fail "$p's copyright names no MIT (Expat) license"
    gzip -dc "/usr/share/doc/$p/changelog.gz" >"$tmp/changelog" || fail "$p has no gzip changelog.gz"
    got=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version) || fail "$p's changelog is not a Debian changelog"
    [ "$got" = "$version" ] || fail "$p's changelog begins with version $got, not $version (packaging/changelog)"
done
# Programs and libraries carry no debug info.
while read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    case $(file -b "$f") in
    ELF* | *ar\ archive*)
        readelf -S -W "$f" 2>/dev/null | grep -q '\.debug_info' && fail "$f carries debug info"
        ;;
    esac
done <"$tmp/files"
# The library in the multiarch folder, its shlibs and ldconfig trigger at work.
[ -f "/usr/lib/$multiarch/libslotio.so.$version" ] || fail "libslotio.so.$version is not in /usr/lib/$multiarch"
dpkg-query --control-show libslotio0 shlibs | grep -q '^libslotio 0 libslotio0 ' ||
    fail "libslotio0 has no shlibs line for libslotio.so.0"
dpkg-query --control-show libslotio0 triggers | grep -qx 'activate-noawait ldconfig' ||
    fail "libslotio0 does not activate the ldconfig trigger"
# (/lib is /usr/lib on a merged-/usr system, and ldconfig may name either.)
ldconfig -p | grep -Eq "libslotio\.so\.0 .*=> (/usr)?/lib/$multiarch/libslotio\.so\.0\$" ||
    fail "the loader's cache does not know /usr/lib/$multiarch/libslotio.so.0"

# What a user looks for first.
man -w fetch_id >/dev/null 2>&1 || fail "man -w fetch_id finds no manual page"
man -w slotio-trace >/dev/null 2>&1 || fail "man -w slotio-trace finds no manual page"
man -w pacsim >/dev/null 2>&1 || fail "man -w pacsim finds no manual page"
man -w slotio.h >/dev/null 2>&1 || fail "man -w slotio.h finds no reference page"
man -P cat 3 Open_Slot 2>/dev/null | grep -q 'int Open_Slot (int slot)' ||
    fail "man 3 Open_Slot does not show the call"
got=$(pkg-config --modversion slotio) || fail "pkg-config finds no slotio in /usr"
[ "$got" = "$version" ] || fail "pkg-config --modversion slotio gives '$got', not $version"
# In /usr the compiler's own folders are not named again.
flags=$(pkg-config --cflags --libs slotio)
[ "$(echo $flags)" = "-lslotio" ] || fail "pkg-config --cflags --libs slotio in /usr gives '$flags', not -lslotio"
for t in fetch_id slotio-trace pacsim; do
    [ "$(command -v $t)" = /usr/bin/$t ] || fail "$t is not on the PATH from /usr/bin"
done

# The packages together hold what the install rules install, and nothing twice.
dpkg -L $packages | grep -v '^$' | sort | uniq -d | while read -r f; do
    [ -d "$f" ] || fail "installed by two packages: $f"
done

SLOTIO_INSTALLED_PREFIX=/usr sh "$src/tests/install/consumer_test.sh" "$build" "$src" "$version" "$cc" "" "$lib" ||
    fail "the example programs and tools against the packages in /usr"

dpkg --purge $packages >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log"; fail "dpkg --purge $packages"; }
trap 'rm -rf "$tmp"' EXIT
for p in $packages; do
    if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        fail "$p is still installed after dpkg --purge"
    fi
done
# Nothing of them is left: no file, and no folder of slotio's own.
while read -r f; do
    if [ -d "$f" ]; then
        case $f in *slotio*) fail "$f is left after dpkg --purge" ;; esac
    elif [ -e "$f" ] || [ -L "$f" ]; then
        fail "$f is left after dpkg --purge"
    fi
done <"$tmp/files"
! ldconfig -p | grep -q 'libslotio\.so' || fail "the loader's cache still knows libslotio.so.0 after dpkg --purge"
echo "the Debian packages of slotio $version pass lintian, install, serve their users and purge cleanly"
