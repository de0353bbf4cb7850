# Checks that each library archive defines, with C linkage, exactly what
# include/slotio.h declares: every declared call and table is there, and
# nothing else of the library has a C name that could collide with an
# application's own. Strong C++ definitions must lie in namespace slotio or in
# the simulator's namespace pacsim. A shared library (a name with ".so")
# exports exactly what slotio.h declares and no C++ symbol at all.
#
#   cmake -DCC=<C compiler> -DNM=<nm> -DHEADER=<slotio.h> -DWORK=<dir>
#         -DARCHIVES=<a;b;...> -P exported_symbols.cmake
#
# The declared functions come from the compiler itself (-aux-info writes one
# prototype per function declaration), the declared objects from the `extern`
# declarations of the preprocessed header that are not functions. A
# declaration this cannot read still fails the check: its definition shows up
# as a C-linkage symbol that the header does not declare.

foreach(var CC NM HEADER WORK ARCHIVES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "exported_symbols.cmake: -D${var}=... is missing")
  endif()
endforeach()

# The functions the header declares.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DeclaredCalls.cmake)
slotio_declared_calls(declared ${CC} ${HEADER} ${WORK})

# The objects it declares: the public tables.
slotio_declared_objects(objects ${CC} ${HEADER})
list(APPEND declared ${objects})

set(problems "")
foreach(archive IN LISTS ARCHIVES)
  get_filename_component(name ${archive} NAME)
  set(shared FALSE)
  set(dynamic "")
  if(name MATCHES "\\.so")
    set(shared TRUE)
    set(dynamic -D)
  endif()
  execute_process(COMMAND ${NM} ${dynamic} -g --defined-only ${archive} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${archive} failed:\n${err}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(exported "")
  set(outside "")
  foreach(line IN LISTS lines)
    # "0000000000000000 T Open_Slot"; weak (W, V) and unique (u) definitions
    # are the compiler's copies of inline and template code and of its static
    # locals, not the library's own.
    if(NOT line MATCHES "^[0-9a-fA-F]+ ([TDBRGS]) (.+)$")
      continue()
    endif()
    set(symbol ${CMAKE_MATCH_2})
    if(symbol MATCHES "^_Z" AND shared)
      list(APPEND outside ${symbol}) # the shared library hides all of its C++
    elseif(symbol MATCHES "^_Z")
      # C++: in namespace slotio or pacsim (a function, object, vtable,
      # typeinfo or guard variable of theirs).
      if(NOT symbol MATCHES "^_Z(N|NK|TVN|TIN|TSN|THN|GVZN|GVN|ZN|ZNK|TCN)?[0-9]*(6slotio|6pacsim)")
        list(APPEND outside ${symbol})
      endif()
    elseif(NOT symbol MATCHES "^__odr_asan") # AddressSanitizer's marker of a global
      list(APPEND exported ${symbol})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES exported)

  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  set(stray ${exported})
  list(REMOVE_ITEM stray ${declared})
  foreach(symbol IN LISTS missing)
    string(APPEND problems "${name}: declared in slotio.h but not defined: ${symbol}\n")
  endforeach()
  foreach(symbol IN LISTS stray)
    string(APPEND problems "${name}: C-linkage symbol not declared in slotio.h: ${symbol}\n")
  endforeach()
  foreach(symbol IN LISTS outside)
    if(shared)
      string(APPEND problems "${name}: C++ symbol exported: ${symbol}\n")
    else()
      string(APPEND problems "${name}: C++ symbol outside namespaces slotio and pacsim: ${symbol}\n")
    endif()
  endforeach()
  list(LENGTH exported count)
  message(STATUS "${name}: ${count} C-linkage symbols")
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
