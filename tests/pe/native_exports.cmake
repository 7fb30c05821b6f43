# Checks that the native module library exports exactly the data symbols
# Linkage and ImportTable, like the Windows DLL.
# Usage: cmake -DNM=nm -DLIBRARY=libavistack.so -P native_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${status})")
endif()

set(wanted ImportTable Linkage)
set(found "")
set(problems "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  # AddressSanitizer adds one "__odr_asan.<global>" indicator per global with
  # default visibility, for its check of one definition per program; they
  # exist in the sanitized build only and are no part of the interface.
  if(name MATCHES "^__odr_asan\\.")
    continue()
  endif()
  list(APPEND found ${name})
  if(NOT name IN_LIST wanted)
    list(APPEND problems "unexpected export ${name} (type ${type})")
  elseif(NOT type MATCHES "^[BbDdGgRrSs]$")
    list(APPEND problems "export ${name} is not data (nm type ${type})")
  endif()
endforeach()
foreach(name IN LISTS wanted)
  if(NOT name IN_LIST found)
    list(APPEND problems "missing export ${name}")
  endif()
endforeach()

message(STATUS "${LIBRARY} exports: ${found}")
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
