# The cases of a window test program, for vel_gui_test (CMakeLists.txt).
#   cmake -D EXE=<program> -D RUNNER=<tools/gui-run> -D OUT=<file> -P gui_cases.cmake
# writes the program's cases, one "Suite.Case" a line, into OUT (through a
# temporary and a rename, so CTest never reads half a list). Without OUT it
# only checks that the program starts on a display and lists a case.
# The program lists its cases on a display of its own: some test programs
# open GTK before they look at their arguments.
cmake_minimum_required(VERSION 3.16)
foreach(v EXE RUNNER)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "gui_cases.cmake: ${v} is not set")
  endif()
endforeach()
# Leaks of a program that only lists its cases are no finding (a sanitizer
# build would otherwise fail its own build here).
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
# Starting a display and a program can take long on a loaded machine; the
# limit is only there so that a program that never answers ends the build.
execute_process(
  COMMAND "${RUNNER}" "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE rc
  TIMEOUT 900)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()
# "Suite." lines and "  Case" lines; parameterised cases carry a comment
# ("  Case/0  # GetParam() = ...") that is not part of the name.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(cases "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
    string(APPEND cases "${suite}.${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(cases STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test case:\n${listing}")
endif()
if(DEFINED OUT)
  file(WRITE "${OUT}.tmp" "${cases}")
  file(RENAME "${OUT}.tmp" "${OUT}")
endif()
