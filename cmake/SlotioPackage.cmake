# Debian packages of the installed tree (make package: cpack -G DEB in build/):
#   libslotio0     libslotio.so.0, the controller's build of the library
#   libslotio-dev  headers, the libslotio.so link, the static archives, pkg-config
#                  and CMake files, the headers' man pages and HTML (make package
#                  builds them first), the example programs and scenarios
#   slotio-tools   the service tools, slotctl, slotio-trace and the tracing build
#   slotio-sim     pacsim, its build of libslotio.so.0 and its stand-ins
# The default preset installs to /usr, so that LIBDIR is Debian's multiarch
# folder (lib/x86_64-linux-gnu); the packages are laid out as the build is.
# Each package carries Debian's copyright file and changelog in
# /usr/share/doc/<package>; packaging/changelog is the one changelog of all four.
set(SLOTIO_PACKAGE_CONTACT "slotio developers <slotio-devel@lists.slotio.dev>"
    CACHE STRING "Maintainer field of the Debian packages")
set(SLOTIO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(slotio_packages runtime libslotio0 dev libslotio-dev tools slotio-tools sim slotio-sim)

# The changelog, compressed as Debian ships it (gzip -9n: no name, no time).
set(slotio_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${slotio_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"" ${SLOTIO_PACKAGING_DIR}/changelog
          ${slotio_changelog_gz}
  DEPENDS ${SLOTIO_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${slotio_changelog_gz})
while(slotio_packages)
  list(POP_FRONT slotio_packages component package)
  install(FILES ${SLOTIO_PACKAGING_DIR}/copyright ${slotio_changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()

# The library's shlibs: a program built on this version needs it or a later
# one of the same minor version (a 0.x minor release may change the interface).
math(EXPR slotio_next_minor "${PROJECT_VERSION_MINOR} + 1")
configure_file(${SLOTIO_PACKAGING_DIR}/shlibs.in ${PROJECT_BINARY_DIR}/packaging/shlibs @ONLY)

set(CPACK_PACKAGE_NAME slotio)
set(CPACK_PACKAGE_VENDOR "the slotio developers")
set(CPACK_PACKAGE_CONTACT ${SLOTIO_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev tools sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Programs and libraries without their symbols and debug info (install/strip).
set(CPACK_STRIP_FILES ON)
# Control files owned by root with Debian's modes (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Runtime needs from the system's shared libraries (dpkg-shlibdeps); our own
# libslotio.so.0, which is in libslotio0 and not yet installed, is found in
# that package's staging folder beside the one being packaged.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
# Each package but libslotio0 depends on libslotio0 of exactly its version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_SIM_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libslotio0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Its dependencies come from SlotioCPackOptions.cmake at cpack time.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
configure_file(${SLOTIO_PACKAGING_DIR}/SlotioCPackOptions.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/SlotioCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/SlotioCPackOptions.cmake
     INPUT ${PROJECT_BINARY_DIR}/packaging/SlotioCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/SlotioCPackOptions.cmake)
# The loader's cache is renewed by ldconfig's trigger, once after all packages.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/shlibs
                                               ${SLOTIO_PACKAGING_DIR}/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "device access for the slotted automation controller\n\
libslotio.so.0 drives the controller's slots and boards through the kernel\n\
slot driver: slot devices and registers, board identification, the\n\
controller's services (clocks, switches, LEDs, watchdogs, battery-backed\n\
SRAM, EEPROM), digital and analog I/O, encoder and motion modules, and the\n\
serial stack of remote modules.\n\
\n\
This package holds the controller's build of the library. The same programs\n\
run on the pacsim simulator (package slotio-sim) and under slotio-trace\n\
(package slotio-tools), which load builds of their own.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libslotio-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# A static link of libslotio.a needs libi2c; the C++ runtime comes with g++.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libi2c-dev, libstdc++-12-dev | libstdc++-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "device access for the slotted automation controller - development files\n\
The C interface of slotio (slotio.h, slotio_version.h), the link to\n\
libslotio.so.0 and the static libraries: libslotio.a on the kernel slot\n\
driver, libslotio_trace.a printing every request, libslotio_sim.a on the\n\
pacsim simulator, and the mram tool's flavours; pkg-config files (slotio,\n\
slotio-sim), the CMake package (find_package(slotio)) and the reference\n\
documentation of the headers (man 3 pages, HTML).\n\
\n\
The example C programs and the simulator's example scenarios are in\n\
/usr/share/doc/libslotio-dev/examples.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME slotio-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "service tools for the slotted automation controller\n\
slot_tally, fetch_id, mram, series_check, tick_irq_test and slotbus_test,\n\
used in production test and service, and slotctl, which looks at and drives\n\
the slots from the command line.\n\
\n\
slotio-trace runs a program linked with libslotio.so.0 on the tracing build\n\
of the library, which prints every device open, request and close on\n\
standard error.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME slotio-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "simulated slotted automation controller\n\
pacsim simulates a controller described by a scenario file: its boards,\n\
slots and modules. `pacsim run SCENARIO -- COMMAND` runs a program linked\n\
with libslotio.so.0, the service tools of slotio-tools too, on pacsim's\n\
build of the library, which talks to the simulator instead of the kernel\n\
slot driver. Stand-ins take the place of the controller's own programs that\n\
touch hardware.\n\
\n\
Example scenarios are in /usr/share/doc/libslotio-dev/examples.")

include(CPack)
