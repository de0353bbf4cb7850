#!/bin/sh
# Installs the build into a temporary prefix and uses it from outside the tree,
# as a user of the installed slotio would: example programs built with the C
# compiler and pkg-config, and with a small CMake project and
# find_package(slotio); run under the installed pacsim, with its installed
# stand-ins and example scenarios.
#
# consumer_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER [EXTRA_FLAGS [LIBDIR]]
# EXTRA_FLAGS are added to every compile and link (the sanitizers of the build);
# LIBDIR is the build's libdir below the prefix (lib unless given).
# With SLOTIO_INSTALLED_PREFIX set (say /usr, after installing the Debian
# packages), the test uses that installed tree as it stands: nothing is
# installed or moved, and pkg-config and CMake search their default places.
set -eu

build=$1 src=$2 version=$3 cc=$4 extra=${5:-} lib=${6:-lib}
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
patch=${rest#*.}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/slotio-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
P=$tmp/prefix
work=$tmp/work
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

installed=${SLOTIO_INSTALLED_PREFIX:-}
if [ -n "$installed" ]; then
    P=$installed
else
    cmake --install "$build" --prefix "$P" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
fi

# The layout users and packages rely on.
for f in include/slotio.h include/slotio_version.h \
    $lib/libslotio.a $lib/libslotio_sim.a $lib/libslotio_trace.a $lib/libslotio_mram.a \
    $lib/libslotio_sim_mram.a $lib/pkgconfig/slotio.pc $lib/pkgconfig/slotio-sim.pc \
    $lib/cmake/slotio/slotioConfig.cmake $lib/cmake/slotio/slotioConfigVersion.cmake \
    share/slotio/examples/geode.toml share/slotio/examples/cpuinfo/geode.txt \
    share/slotio/examples/list_modules.c; do
    [ -f "$P/$f" ] || fail "not installed: $f"
done
for t in slot_tally fetch_id mram series_check tick_irq_test slotbus_test slotctl; do
    [ -x "$P/bin/$t" ] || fail "not installed: bin/$t"
    [ -x "$P/$lib/slotio/sim/bin/$t" ] || fail "not installed: $lib/slotio/sim/bin/$t"
    cmp -s "$P/bin/$t" "$P/$lib/slotio/sim/bin/$t" && fail "bin/$t is the simulator's build"
done
for x in bin/pacsim $lib/slotio/pacsim-standins/setport share/slotio/examples/485_send_read; do
    [ -x "$P/$x" ] || fail "not installed or not executable: $x"
done

# Only installed files from here on: the examples are copied out of the prefix.
ex=$P/share/slotio/examples
cp "$ex/list_modules.c" "$ex/motion_demo.c" "$src/tests/install/version_check.c" "$work/"
cd "$work"
version_defs="-DEXPECT_MAJOR=$major -DEXPECT_MINOR=$minor -DEXPECT_PATCH=$patch"

# pkg-config, with the tree moved: the .pc files find the prefix from their own place.
if [ -z "$installed" ]; then
    mv "$P" "$tmp/moved"
    P=$tmp/moved
    export PKG_CONFIG_PATH="$P/$lib/pkgconfig"
fi
ex=$P/share/slotio/examples
for pc in slotio slotio-sim; do
    got=$(pkg-config --modversion $pc) || fail "pkg-config finds no $pc"
    [ "$got" = "$version" ] || fail "$pc.pc has version '$got', not $version"
done
# shellcheck disable=SC2086
build_c() # OUTPUT SOURCE PKG [PKG-CONFIG OPTIONS]
{
    out=$1 source=$2 pkg=$3
    shift 3
    $cc -std=c99 -Wall -Wextra -Werror $extra $version_defs "$source" \
        $(pkg-config --cflags --libs "$@" "$pkg") -o "$out" || fail "$out: $cc $source with pkg-config $* $pkg"
}
build_c list_modules_pc list_modules.c slotio-sim
build_c motion_demo_pc motion_demo.c slotio-sim --static
build_c version_check_pc version_check.c slotio
build_c version_check_static version_check.c slotio --static
build_c list_modules_hw list_modules.c slotio

# The production library runs without a controller as far as its version...
./version_check_pc >version.out || { cat version.out; fail "version_check (pkg-config)"; }
./version_check_static >/dev/null || fail "version_check (pkg-config --static)"
# ...and finds no slot device here.
status=0
./list_modules_hw >hw.out || status=$?
[ $status -eq 1 ] && [ "$(cat hw.out)" = "open Slot failed!" ] ||
    fail "list_modules on libslotio.a without slot devices: status $status, output: $(cat hw.out)"

# The same program on the installed pacsim and on the build's own agree.
"$build/bin/pacsim" run "$src/examples/geode.toml" -- "$build/examples/list_modules" >expected.out ||
    fail "list_modules under the build's pacsim"
[ -s expected.out ] || fail "list_modules printed nothing under the build's pacsim"
"$P/bin/pacsim" run "$ex/geode.toml" -- ./list_modules_pc >pc.out || fail "list_modules_pc under the installed pacsim"
cmp expected.out pc.out || fail "list_modules (pkg-config) differs: $(diff expected.out pc.out)"
"$P/bin/pacsim" run "$ex/motion.toml" -- ./motion_demo_pc >/dev/null ||
    fail "motion_demo (pkg-config --static) under the installed pacsim"
# An installed tool built for the simulator, and the installed stand-in pacsim
# puts into its root (its write reaches pacsim only when it is the real one).
"$P/bin/pacsim" run "$ex/geode.toml" -- "$P/$lib/slotio/sim/bin/slot_tally" >tally.out ||
    fail "sim slot_tally under the installed pacsim"
"$build/bin/pacsim" run "$src/examples/geode.toml" -- "$build/sim/bin/slot_tally" >tally.expected
cmp tally.expected tally.out || fail "installed sim slot_tally differs"
"$P/bin/pacsim" run --trace trace.out "$ex/e38.toml" -- sh -c '"$PACSIM_ROOT/bin/setport" 9 101 2' ||
    fail "the installed pacsim's setport stand-in: status $?"
grep -q "slot 9 SLOT_WRITE_REG reg=101 value=0x2 -> ok" trace.out || fail "setport's write is not in the trace"

# find_package(slotio) from a C-only CMake project.
mkdir consumer
cat >consumer/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
set(CMAKE_C_STANDARD 99)
add_compile_options(-Wall -Wextra -Werror)
# A 0.x minor release may change the interface: other minors do not match.
find_package(slotio $major.$((minor + 1)) QUIET)
if(slotio_FOUND)
  message(FATAL_ERROR "slotio $version accepted for $major.$((minor + 1))")
endif()
if($minor GREATER 0 AND $major EQUAL 0)
  find_package(slotio $major.$((minor - 1)) QUIET)
  if(slotio_FOUND)
    message(FATAL_ERROR "slotio $version accepted for $major.$((minor - 1))")
  endif()
endif()
find_package(slotio $major.$minor REQUIRED)
add_executable(list_modules ../list_modules.c)
target_link_libraries(list_modules PRIVATE slotio::sim)
add_executable(version_check ../version_check.c)
target_compile_definitions(version_check PRIVATE EXPECT_MAJOR=$major EXPECT_MINOR=$minor EXPECT_PATCH=$patch)
target_link_libraries(version_check PRIVATE slotio::slotio)
add_executable(version_check_trace ../version_check.c)
target_compile_definitions(version_check_trace PRIVATE EXPECT_MAJOR=$major EXPECT_MINOR=$minor EXPECT_PATCH=$patch)
target_link_libraries(version_check_trace PRIVATE slotio::trace)
CMAKE
cmake -S consumer -B consumer/build -G Ninja -DCMAKE_PREFIX_PATH="$P" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >cmake.log 2>&1 ||
    { cat cmake.log; fail "configuring a project with find_package(slotio)"; }
cmake --build consumer/build >>cmake.log 2>&1 || { cat cmake.log; fail "building against slotio::"; }
consumer/build/version_check >/dev/null || fail "version_check (find_package)"
consumer/build/version_check_trace >/dev/null || fail "version_check (slotio::trace)"
"$P/bin/pacsim" run "$ex/geode.toml" -- consumer/build/list_modules >cmake.out ||
    fail "list_modules (find_package) under the installed pacsim"
cmp expected.out cmake.out || fail "list_modules (find_package) differs: $(diff expected.out cmake.out)"
echo "installed slotio $version: pkg-config and find_package(slotio) consumers build and run"
