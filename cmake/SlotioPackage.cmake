# Debian packages of the installed tree (make package: cpack -G DEB in build/):
#   libslotio-dev  headers, every flavour of the library, pkg-config and CMake files,
#                  the headers' man pages and HTML (make package builds them first)
#   slotio-tools   the six service tools and slotctl, for the controller
#   slotio-sim     pacsim, the tools built for it, its stand-ins and the examples
set(SLOTIO_PACKAGE_CONTACT "slotio maintainers <slotio@example.com>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME slotio)
set(CPACK_PACKAGE_VENDOR slotio)
set(CPACK_PACKAGE_CONTACT ${SLOTIO_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL dev tools sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Runtime needs of the programs from the shared libraries they link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libslotio-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Device access for the slotted automation controller: development files\n\
The slotio C interface (slotio.h, slotio_version.h) and its static libraries:\n\
libslotio.a on the kernel slot driver, libslotio_trace.a printing every request,\n\
libslotio_sim.a on the pacsim simulator, and the mram tool's flavours;\n\
pkg-config files (slotio, slotio-sim), the CMake package (find_package(slotio))\n\
and the reference documentation of the headers (man 3 pages, HTML).")
# Linking libslotio.a needs libi2c; the C++ runtime comes with g++.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libi2c-dev, libstdc++-dev | libstdc++-12-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME slotio-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Service tools for the slotted automation controller\n\
slot_tally, fetch_id, mram, series_check, tick_irq_test and slotbus_test, and\n\
slotctl (look at and drive the slots from the command line), built on the kernel\n\
slot driver: for the controller itself.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME slotio-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "pacsim, a simulated slotted automation controller\n\
pacsim runs programs built on libslotio_sim.a against a simulated controller\n\
described by a scenario file. With the service tools built for it (in\n\
/usr/lib/slotio/sim/bin), its stand-ins, example scenarios and C programs.")

include(CPack)
