# slotio_declared_calls(OUT CC HEADER WORK): the names of the functions that
# HEADER declares, read from the compiler's -aux-info (as C99), without the
# header's own static inline helpers. Stops with an error when the header
# does not compile or declares nothing. For the scripts run with `cmake -P`.
function(slotio_declared_calls out cc header work)
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${cc} -std=c99 -x c -fsyntax-only -aux-info ${work}/slotio.aux ${header}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compile ${header} as C99:\n${err}")
  endif()
  string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" header_pattern "${header}")
  file(STRINGS ${work}/slotio.aux prototypes REGEX "^/\\* ${header_pattern}:")
  set(declared "")
  foreach(line IN LISTS prototypes)
    if(line MATCHES "\\*/ static ")
      continue() # an inline helper of the header, not a call of the library
    endif()
    if(NOT line MATCHES "\\*/ [^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) \\(")
      message(FATAL_ERROR "cannot read the prototype: ${line}")
    endif()
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
  list(REMOVE_DUPLICATES declared)
  if(NOT declared)
    message(FATAL_ERROR "no function declarations read from ${header}")
  endif()
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
