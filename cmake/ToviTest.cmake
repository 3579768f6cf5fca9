# tovi_add_test(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [PRIVATE_BUS]
#               [TIMEOUT s] [LABELS ...])
# Builds a QtTest executable and registers it with CTest. PRIVATE_BUS runs it
# in a private mount namespace (unshare -m), where tests/support mounts its own
# /run/dbus so the client finds a private system bus at the usual socket path.
function(tovi_add_test name)
  cmake_parse_arguments(T "PRIVATE_BUS" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  if(T_PRIVATE_BUS)
    add_test(NAME ${name}
             COMMAND unshare --mount --propagation private $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env
      "QT_QPA_PLATFORM=offscreen"
      "TOVI_BUILD_DIR=${CMAKE_BINARY_DIR}"
      "QT_LOGGING_RULES=tovi.*.debug=true"
      ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
