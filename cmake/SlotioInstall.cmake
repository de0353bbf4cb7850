# What `cmake --install` puts under the prefix (LIBDIR is lib/<multiarch> on
# Debian with the prefix /usr, the default preset's), by component, each the
# Debian package of SlotioPackage.cmake named after it:
#   runtime (libslotio0)
#     LIBDIR/libslotio.so.0   the controller's build of the library
#   dev (libslotio-dev)
#     include/                slotio.h, slotio_version.h
#     LIBDIR/                 the libslotio.so link, the static archives,
#                             pkgconfig/slotio.pc and slotio-sim.pc,
#                             cmake/slotio/ (find_package(slotio))
#     share/doc/libslotio-dev/examples/  scenarios, their CPU texts, the example
#                             C programs (examples/)
#     share/man/man3/, share/doc/libslotio-dev/html/  the headers' reference
#                             (SlotioDocs.cmake)
#   tools (slotio-tools)
#     bin/                    the tools and slotio-trace
#     LIBDIR/slotio/trace/    the tracing build of libslotio.so.0 (slotio-trace)
#     share/man/man1/         the tools' man pages (SlotioMan.cmake)
#   sim (slotio-sim)
#     bin/pacsim
#     LIBDIR/slotio/pacsim/   pacsim's build of libslotio.so.0
#     LIBDIR/slotio/pacsim-standins/  the stand-ins pacsim links into its simulated root
#     share/man/man1/pacsim.1.gz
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
# install/strip (the packages' CPACK_STRIP_FILES) strips the programs and shared
# libraries; the static archives lose their debug info here, as dh_strip does
# it, and keep their symbols.
set(slotio_archive_names "")
foreach(lib IN LISTS slotio_libraries)
  list(APPEND slotio_archive_names $<TARGET_FILE_NAME:${lib}>)
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(archive ${slotio_archive_names})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/\${archive}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT dev)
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

# pkg-config files, in two kinds chosen when installing. Installed into /usr
# (the Debian packages) their prefix is /usr, so that pkg-config leaves out the
# system's own include and library folders; anywhere else it is written
# relative to the .pc file's own folder (pkgconf's ${pcfiledir}), so that a
# moved or staged tree still works.
file(RELATIVE_PATH slotio_pc_prefix_from_pcdir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" slotio_pc_prefix_from_pcdir ${slotio_pc_prefix_from_pcdir})
foreach(kind system relocatable)
  if(kind STREQUAL "system")
    set(SLOTIO_PC_PREFIX /usr)
  else()
    set(SLOTIO_PC_PREFIX "\${pcfiledir}/${slotio_pc_prefix_from_pcdir}")
  endif()
  foreach(pc slotio slotio-sim)
    configure_file(cmake/install/${pc}.pc.in ${PROJECT_BINARY_DIR}/install/pc-${kind}/${pc}.pc @ONLY)
  endforeach()
endforeach()
install(CODE "
  set(kind relocatable)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kind system)
  endif()
  file(INSTALL ${PROJECT_BINARY_DIR}/install/pc-\${kind}/slotio.pc
               ${PROJECT_BINARY_DIR}/install/pc-\${kind}/slotio-sim.pc
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")" COMPONENT dev)

install(TARGETS pacsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
install(TARGETS setport RUNTIME DESTINATION ${SLOTIO_INSTALL_STANDINDIR} COMPONENT sim)

# The examples keep their layout: a scenario names its CPU text as
# cpuinfo/<board>.txt beside itself. Debian keeps a library's examples with
# its development package's documents.
set(SLOTIO_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/doc/libslotio-dev/examples)
file(GLOB slotio_example_files CONFIGURE_DEPENDS examples/*.toml examples/*.c)
install(FILES ${slotio_example_files} DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT dev)
install(PROGRAMS examples/485_send_read DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT dev)
install(DIRECTORY examples/cpuinfo DESTINATION ${SLOTIO_INSTALL_EXAMPLESDIR} COMPONENT dev)
