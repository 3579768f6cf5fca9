# Fails when a test function of EXE is in none of the PARTS it is registered
# with (a function added later would otherwise never run).
#   cmake -DEXE=<test> -DFUNCTIONS=<f1,f2,...> -P check-test-parts.cmake
cmake_minimum_required(VERSION 3.16)
string(REPLACE "," ";" FUNCTIONS "${FUNCTIONS}")
execute_process(COMMAND ${EXE} -functions OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} -functions failed")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" listed "${listed}")
foreach(function IN LISTS listed)
  string(REPLACE "()" "" function "${function}")
  if(NOT function IN_LIST FUNCTIONS)
    message(FATAL_ERROR "${function} of ${EXE} is in none of its parts")
  endif()
endforeach()
