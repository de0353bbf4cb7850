#!/bin/sh
# Installs the Debian packages that building and testing need, when missing.
set -eu

# pkgconf: the test of the installed tree builds programs with pkg-config.
# nlohmann-json3-dev: slotctl --json.
# scdoc: the man pages (man/*.scd).
# doxygen: make docs, the docs in the packages, and the test that they build
# without warnings.
# python3: the test that measures the sources' functions.
# dpkg-dev, file: make package (cpack's dependency list comes from dpkg-shlibdeps).
# lintian: the test of the Debian packages checks them against Debian's rules.
packages="cmake ninja-build g++ make pkgconf libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev libi2c-dev libcli11-dev nlohmann-json3-dev scdoc doxygen python3 dpkg-dev file lintian"
# For `make fuzz` only (clang and libFuzzer): installed when we can, never
# required by the build or the tests.
fuzz_packages="clang libclang-rt-14-dev"

not_installed()
{
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$p"
        fi
    done
}

missing=$(not_installed $packages)
missing_fuzz=$(not_installed $fuzz_packages)
[ -z "$missing$missing_fuzz" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if [ -z "$missing" ]; then
        echo "note: make fuzz needs:$missing_fuzz (apt-get install$missing_fuzz as root)" >&2
        exit 0
    fi
    echo "missing Debian packages:$missing" >&2
    echo "install them as root: apt-get install$missing$missing_fuzz" >&2
    exit 1
fi
missing="$missing$missing_fuzz"
echo "installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
