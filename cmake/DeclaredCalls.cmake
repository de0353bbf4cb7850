# slotio_declared_calls(OUT CC HEADER WORK): the names of the functions that
# HEADER declares, read from the compiler's -aux-info (as C99), without the
# header's own static inline helpers. Stops with an error when the header
# does not compile or declares nothing. Used by the scripts run with
# `cmake -P` and, at configure time, for the shared library's version script.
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

# slotio_declared_objects(OUT CC HEADER): the names of the objects (the public
# tables) that HEADER declares: its `extern` declarations without a parameter
# list, read from the preprocessed header.
function(slotio_declared_objects out cc header)
  execute_process(COMMAND ${cc} -std=c99 -x c -E -P ${header} OUTPUT_VARIABLE text
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${header}:\n${err}")
  endif()
  # A semicolon separates the items of a CMake list: end each declaration with
  # "@" instead.
  string(REPLACE "\n" " " text " ${text}")
  string(REPLACE ";" "@" text "${text}")
  string(REGEX MATCHALL "[ ]extern [^@{}(]*@" objects "${text}")
  set(declared "")
  foreach(decl IN LISTS objects)
    if(NOT decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ ]*(\\[[^@]*)?@$")
      message(FATAL_ERROR "cannot read the declaration: ${decl}")
    endif()
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
  list(REMOVE_DUPLICATES declared)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
