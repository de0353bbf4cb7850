# slotio_tool(NAME SOURCES...)
# Builds a service tool once, into bin/NAME, linked with libslotio.so.0. The
# same binary runs on the controller (the controller's build of the library,
# found by default), on pacsim (`pacsim run` puts pacsim's build first on the
# loader's path) and under slotio-trace (the tracing build).
function(slotio_tool name)
  add_executable(${name} ${ARGN})
  # Helpers shared by several tools are found from the tools tree's root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${name} PRIVATE slotio_shared)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endfunction()
