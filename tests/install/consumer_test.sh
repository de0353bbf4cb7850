#!/bin/sh
# Installs the build into a temporary prefix and uses it from outside the tree,
# as a user of the installed slotio would: example programs built with the C
# compiler and pkg-config, and with a small CMake project and
# find_package(slotio), run on the controller's build of libslotio.so.0 (no
# slot devices here: the documented failure) and under the installed pacsim
# (the answers of the build's own pacsim); an installed tool under the
# installed pacsim and under slotio-trace; pacsim's installed stand-in.
#
# consumer_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER [EXTRA_FLAGS [LIBDIR]]
# EXTRA_FLAGS are added to every compile and link (the sanitizers of the build);
# LIBDIR is the build's libdir below the prefix (lib unless given).
# With SLOTIO_INSTALLED_PREFIX set (say /usr, after installing the Debian
# packages), the test uses that installed tree as it stands: nothing is
# installed or moved, pkg-config and CMake search their default places, and
# the programs find libslotio.so.0 where the dynamic loader looks by default.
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
examples=share/doc/libslotio-dev/examples
tools="slot_tally fetch_id mram series_check tick_irq_test slotbus_test slotctl"

# The layout users and packages rely on.
for f in include/slotio.h include/slotio_version.h \
    $lib/libslotio.a $lib/libslotio_sim.a $lib/libslotio_trace.a $lib/libslotio_mram.a \
    $lib/libslotio_sim_mram.a $lib/pkgconfig/slotio.pc $lib/pkgconfig/slotio-sim.pc \
    $lib/cmake/slotio/slotioConfig.cmake $lib/cmake/slotio/slotioConfigVersion.cmake \
    $examples/geode.toml $examples/cpuinfo/geode.txt $examples/list_modules.c \
    $lib/libslotio.so $lib/libslotio.so.0 $lib/slotio/pacsim/libslotio.so.0 $lib/slotio/trace/libslotio.so.0; do
    [ -f "$P/$f" ] || fail "not installed: $f"
done
# The three builds of libslotio.so.0 differ; the link for -lslotio is the controller's.
cmp -s "$P/$lib/libslotio.so.0" "$P/$lib/slotio/pacsim/libslotio.so.0" && fail "$lib/slotio/pacsim has the controller's build"
cmp -s "$P/$lib/libslotio.so.0" "$P/$lib/slotio/trace/libslotio.so.0" && fail "$lib/slotio/trace has the controller's build"
[ "$(readlink -f "$P/$lib/libslotio.so")" = "$(readlink -f "$P/$lib/libslotio.so.0")" ] ||
    fail "$lib/libslotio.so does not lead to libslotio.so.0"
# Each tool is built once, on libslotio.so.0; no second build of them for pacsim.
needs_libslotio() { readelf -d "$1" | grep -q 'NEEDED.*\[libslotio\.so\.0\]'; }
for t in $tools; do
    [ -x "$P/bin/$t" ] || fail "not installed: bin/$t"
    needs_libslotio "$P/bin/$t" || fail "bin/$t is not linked with libslotio.so.0"
done
[ ! -e "$P/$lib/slotio/sim" ] || fail "$lib/slotio/sim is installed: the tools are built once"
for x in bin/pacsim bin/slotio-trace $lib/slotio/pacsim-standins/setport $examples/485_send_read; do
    [ -x "$P/$x" ] || fail "not installed or not executable: $x"
done

# Only installed files from here on: the examples are copied out of the prefix.
ex=$P/$examples
cp "$ex/list_modules.c" "$ex/motion_demo.c" "$src/tests/install/version_check.c" "$work/"
cd "$work"
version_defs="-DEXPECT_MAJOR=$major -DEXPECT_MINOR=$minor -DEXPECT_PATCH=$patch"

# pkg-config, with the tree moved: the .pc files find the prefix from their own place.
if [ -z "$installed" ]; then
    mv "$P" "$tmp/moved"
    P=$tmp/moved
    export PKG_CONFIG_PATH="$P/$lib/pkgconfig"
fi
ex=$P/$examples
# A program on the controller's build of libslotio.so.0: from a temporary
# prefix the loader is told where it is; from /usr it finds it by itself.
on_controller()
{
    if [ -z "$installed" ]; then
        LD_LIBRARY_PATH="$P/$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
    else
        "$@"
    fi
}
pacsim="$P/bin/pacsim"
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
build_c list_modules_pc list_modules.c slotio
build_c list_modules_sim list_modules.c slotio-sim
build_c motion_demo_pc motion_demo.c slotio-sim --static
build_c version_check_pc version_check.c slotio
# --static adds Libs.private, which must link too.
build_c version_check_private version_check.c slotio --static
needs_libslotio list_modules_pc || fail "pkg-config slotio does not link libslotio.so.0"
needs_libslotio list_modules_sim && fail "pkg-config slotio-sim links libslotio.so.0, not libslotio_sim.a"

# The controller's build runs without a controller as far as its version...
on_controller ./version_check_pc >version.out || { cat version.out; fail "version_check (pkg-config)"; }
on_controller ./version_check_private >/dev/null || fail "version_check (pkg-config --static)"
# ...and finds no slot device here.
status=0
on_controller ./list_modules_pc >hw.out || status=$?
[ $status -eq 1 ] && [ "$(cat hw.out)" = "open Slot failed!" ] ||
    fail "list_modules on libslotio.so.0 without slot devices: status $status, output: $(cat hw.out)"

# The same program on the installed pacsim and on the build's own agree.
"$build/bin/pacsim" run "$src/examples/geode.toml" -- "$build/examples/list_modules" >expected.out ||
    fail "list_modules under the build's pacsim"
[ -s expected.out ] || fail "list_modules printed nothing under the build's pacsim"
for prog in list_modules_pc list_modules_sim; do
    "$pacsim" run "$ex/geode.toml" -- ./$prog >$prog.out || fail "$prog under the installed pacsim"
    cmp expected.out $prog.out || fail "$prog differs: $(diff expected.out $prog.out)"
done
"$pacsim" run "$ex/motion.toml" -- ./motion_demo_pc >/dev/null ||
    fail "motion_demo (pkg-config --static) under the installed pacsim"

# An installed tool: on the controller's build it finds no backplane device,
# under the installed pacsim it answers as the build's own tool does.
status=0
on_controller "$P/bin/slot_tally" >tally_hw.out || status=$?
[ $status -eq 255 ] && [ "$(cat tally_hw.out)" = "open Slot failed!" ] ||
    fail "installed slot_tally without slot devices: status $status, output: $(cat tally_hw.out)"
"$pacsim" run "$ex/geode.toml" -- "$P/bin/slot_tally" >tally.out || fail "slot_tally under the installed pacsim"
"$build/bin/pacsim" run "$src/examples/geode.toml" -- "$build/bin/slot_tally" >tally.expected
[ -s tally.expected ] || fail "slot_tally printed nothing under the build's pacsim"
cmp tally.expected tally.out || fail "installed slot_tally differs: $(cat tally.out), not $(cat tally.expected)"

# slotio-trace runs a tool on the tracing build: the tool's open of slot 0 is
# on standard error, its own failure on standard output as without the trace.
status=0
"$P/bin/slotio-trace" "$P/bin/mram" 0 0 0 >trace_tool.out 2>trace_tool.err || status=$?
grep -Eq '^pid [0-9]+: open /dev/slot0 O_RDWR -> failed' trace_tool.err ||
    fail "slotio-trace mram: no trace line of the open of /dev/slot0 (status $status): $(cat trace_tool.err)"
[ $status -eq 255 ] && [ "$(cat trace_tool.out)" = "open Slot failed!" ] ||
    fail "slotio-trace mram: status $status, output: $(cat trace_tool.out)"
on_controller "$P/bin/mram" 0 0 0 >/dev/null 2>untraced.err || true
[ ! -s untraced.err ] || fail "mram on the controller's build traces: $(cat untraced.err)"

# The installed stand-in pacsim puts into its root (its write reaches pacsim
# only when it is the real one).
"$pacsim" run --trace trace.out "$ex/e38.toml" -- sh -c '"$PACSIM_ROOT/bin/setport" 9 101 2' ||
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
get_target_property(type slotio::slotio TYPE)
if(NOT type STREQUAL "SHARED_LIBRARY")
  message(FATAL_ERROR "slotio::slotio is a \${type}, not libslotio.so.0")
endif()
add_executable(list_modules ../list_modules.c)
target_link_libraries(list_modules PRIVATE slotio::slotio)
add_executable(list_modules_sim ../list_modules.c)
target_link_libraries(list_modules_sim PRIVATE slotio::sim)
foreach(flavour slotio static trace)
  add_executable(version_check_\${flavour} ../version_check.c)
  target_compile_definitions(version_check_\${flavour} PRIVATE EXPECT_MAJOR=$major EXPECT_MINOR=$minor
                                                               EXPECT_PATCH=$patch)
  target_link_libraries(version_check_\${flavour} PRIVATE slotio::\${flavour})
endforeach()
CMAKE
cmake -S consumer -B consumer/build -G Ninja -DCMAKE_PREFIX_PATH="$P" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >cmake.log 2>&1 ||
    { cat cmake.log; fail "configuring a project with find_package(slotio)"; }
cmake --build consumer/build >>cmake.log 2>&1 || { cat cmake.log; fail "building against slotio::"; }
needs_libslotio consumer/build/list_modules || fail "slotio::slotio does not link libslotio.so.0"
for f in static trace; do
    needs_libslotio consumer/build/version_check_$f && fail "slotio::$f links libslotio.so.0, not its archive"
done
for f in slotio static trace; do
    on_controller consumer/build/version_check_$f >/dev/null || fail "version_check (slotio::$f)"
done
status=0
on_controller consumer/build/list_modules >cmake_hw.out || status=$?
[ $status -eq 1 ] && [ "$(cat cmake_hw.out)" = "open Slot failed!" ] ||
    fail "list_modules (slotio::slotio) without slot devices: status $status, output: $(cat cmake_hw.out)"
for prog in list_modules list_modules_sim; do
    "$pacsim" run "$ex/geode.toml" -- consumer/build/$prog >cmake_$prog.out ||
        fail "$prog (find_package) under the installed pacsim"
    cmp expected.out cmake_$prog.out || fail "$prog (find_package) differs: $(diff expected.out cmake_$prog.out)"
done
echo "installed slotio $version: pkg-config and find_package(slotio) consumers build and run"
