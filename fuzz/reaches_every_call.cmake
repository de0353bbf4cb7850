# Checks that the fuzz targets reach every call that include/slotio.h
# declares: each declared function must be named, outside comments and
# strings, in a
# target's source (fuzz/*_fuzz.cpp). A call left out on purpose is listed in
# EXCEPTIONS below with its reason; the check fails naming every call that is
# neither reached nor excepted, and every exception that names no declared
# call.
#
#   cmake -DCC=<C compiler> -DHEADER=<slotio.h> -DSOURCES=<dir of the targets>
#         -DWORK=<dir> -P reaches_every_call.cmake
#
# The declared functions come from the compiler itself (-aux-info writes one
# prototype per function declaration), as for the exported symbols' check.

cmake_policy(SET CMP0057 NEW) # if(IN_LIST)

foreach(var CC HEADER SOURCES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "reaches_every_call.cmake: -D${var}=... is missing")
  endif()
endforeach()

# Calls no target makes, each with its reason ("name: reason"). pabort ends
# the process: board_fuzz.cpp makes it in a forked child, so it needs no
# exception.
set(EXCEPTIONS)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/DeclaredCalls.cmake)
slotio_declared_calls(declared ${CC} ${HEADER} ${WORK})
list(LENGTH declared count)

# The targets' code without its comments.
file(GLOB targets ${SOURCES}/*_fuzz.cpp)
set(code " ")
foreach(source IN LISTS targets)
  file(READ ${source} text)
  # A semicolon separates the items of a CMake list: make every one a space.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" line "${line}")
    string(REGEX REPLACE "//.*$" "" line "${line}")
    string(APPEND code "${line} ")
  endforeach()
endforeach()

set(excepted "")
foreach(entry IN LISTS EXCEPTIONS)
  string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${entry}")
  list(APPEND excepted ${name})
  if(NOT name IN_LIST declared)
    message(SEND_ERROR "the exception ${name} names no call of ${HEADER}")
  endif()
endforeach()

set(missing "")
foreach(name IN LISTS declared)
  if(name IN_LIST excepted)
    continue()
  endif()
  string(REGEX MATCH "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]" found "${code}")
  if(NOT found)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " names)
  message(FATAL_ERROR "calls of ${HEADER} that no fuzz target in ${SOURCES} reaches: ${names}")
endif()
message(STATUS "every one of the ${count} calls of ${HEADER} is reached by a fuzz target")
