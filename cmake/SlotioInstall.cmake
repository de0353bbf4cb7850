# What `cmake --install` puts under the prefix (LIBDIR is lib/<multiarch> on
# Debian with the prefix /usr):
#   include/            slotio.h, slotio_version.h
#   LIBDIR/             libslotio.so.0 (the controller's build) and its link, the
#                       static archives, pkgconfig/slotio.pc and slotio-sim.pc,
#                       cmake/slotio/ (find_package(slotio))
#   LIBDIR/slotio/pacsim/  pacsim's build of libslotio.so.0
#   LIBDIR/slotio/trace/   the tracing build of libslotio.so.0 (slotio-trace)
#   bin/                the tools, slotio-trace and pacsim
#   LIBDIR/slotio/pacsim-standins/  the stand-ins pacsim links into its simulated root
#   share/slotio/examples/       scenarios, their CPU texts, the example C programs
#   share/man/man1/              the man pages of the tools and pacsim (SlotioMan.cmake)
include(CMakePackageConfigHelpers)

set(SLOTIO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/slotio)

install(FILES include/slotio.h ${SLOTIO_GENERATED_INCLUDE_DIR}/slotio_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The libraries, exported as slotio::<name>: slotio::slotio is libslotio.so.0;
# the static archives by their flavour's name: slotio::static (libslotio.a),
# slotio::sim, slotio::trace, slotio::mram, slotio::sim_mram.
get_property(slotio_libraries GLOBAL PROPERTY SLOTIO_INSTALLED_LIBRARIES)
foreach(lib IN LISTS slotio_libraries)
  string(REGEX REPLACE "^slotio_" "" export_name ${lib})
  if(lib STREQUAL "slotio")
    set(export_name static)
  endif()
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${export_name})
endforeach()
set_target_properties(slotio_shared PROPERTIES EXPORT_NAME slotio)
install(TARGETS ${slotio_libraries} EXPORT slotioTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS slotio_shared EXPORT slotioTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
# pacsim's and the tracing build: loaded in place of the controller's, never
# linked against, so without the development link.
install(TARGETS slotio_shared_pacsim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/slotio/pacsim
        COMPONENT sim NAMELINK_SKIP)
install(TARGETS slotio_shared_trace LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/slotio/trace
        COMPONENT tools NAMELINK_SKIP)
install(EXPORT slotioTargets NAMESPACE slotio:: DESTINATION ${SLOTIO_INSTALL_CMAKEDIR}
        COMPONENT dev)

configure_package_config_file(cmake/install/slotioConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/slotioConfig.cmake
                              INSTALL_DESTINATION ${SLOTIO_INSTALL_CMAKEDIR})
# While the major version is 0, a minor release may change the interface:
# only the same minor version, at this patch level or below, is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(slotio_compatibility SameMinorVersion)
else()
  set(slotio_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/slotioConfigVersion.cmake
                                 COMPATIBILITY ${slotio_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/install/slotioConfig.cmake
              ${PROJECT_BINARY_DIR}/install/slotioConfigVersion.cmake
        DESTINATION ${SLOTIO_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config files. Their prefix is written relative to the .pc file's own
# folder (pkgconf's ${pcfiledir}) so that a moved or staged tree still works.
file(RELATIVE_PATH SLOTIO_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SLOTIO_PC_PREFIX_FROM_PCDIR ${SLOTIO_PC_PREFIX_FROM_PCDIR})
foreach(pc slotio slotio-sim)
  configure_file(cmake/install/${pc}.pc.in ${PROJECT_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

install(TARGETS pacsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
install(TARGETS setport RUNTIME DESTINATION ${SLOTIO_INSTALL_STANDINDIR} COMPONENT sim)

# The examples keep their layout: a scenario names its CPU text as
# cpuinfo/<board>.txt beside itself.
set(SLOTIO_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/slotio/examples)
file(GLOB slotio_example_files CONFIGURE_DEPENDS examples/*.toml examples/*.c)
install(FILES ${slotio_example_files} DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT sim)
install(PROGRAMS examples/485_send_read DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT sim)
install(DIRECTORY examples/cpuinfo DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT sim)
