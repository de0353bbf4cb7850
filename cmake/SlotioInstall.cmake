# What `cmake --install` puts under the prefix:
#   include/            slotio.h, slotio_version.h
#   lib/                every flavour of the library (static), pkgconfig/slotio.pc and
#                       slotio-sim.pc, cmake/slotio/ (find_package(slotio))
#   bin/                the tools for the controller, and pacsim
#   lib/slotio/sim/bin/ the same tools built for pacsim
#   lib/slotio/pacsim-standins/  the stand-ins pacsim links into its simulated root
#   share/slotio/examples/       scenarios, their CPU texts, the example C programs
#   share/man/man1/              the man pages of the tools and pacsim (SlotioMan.cmake)
include(CMakePackageConfigHelpers)

set(SLOTIO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/slotio)

install(FILES include/slotio.h ${SLOTIO_GENERATED_INCLUDE_DIR}/slotio_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The libraries, exported as slotio::<name> with their flavour's name:
# slotio::slotio, slotio::sim, slotio::trace, slotio::mram, slotio::sim_mram.
get_property(slotio_libraries GLOBAL PROPERTY SLOTIO_INSTALLED_LIBRARIES)
foreach(lib IN LISTS slotio_libraries)
  string(REGEX REPLACE "^slotio_" "" export_name ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${export_name})
endforeach()
install(TARGETS ${slotio_libraries} EXPORT slotioTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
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
