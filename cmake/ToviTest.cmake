# tovi_add_test(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [PRIVATE_BUS]
#               [COMPOSITOR] [TIMEOUT s] [COST s] [LABELS ...]
#               [PARTS part=function,function ... ...])
# Builds a QtTest executable and registers it with CTest. PRIVATE_BUS runs it
# in a private mount namespace (unshare -m), where tests/support mounts its own
# /run/dbus so the client finds a private system bus at the usual socket path.
# COMPOSITOR runs it as the child of a fresh tovi-test-compositor
# (tovi-test-compositor -- <test>) on the Wayland platform; the test reaches
# the compositor through TestCompositor::attach(). COST is about how many
# seconds the test takes: ctest -j starts the longest first, also in a fresh
# build that has no timings of its own yet. PARTS registers the test as
# several, <name>_<part>, each running the listed test functions (with
# initTestCase and cleanupTestCase) in a process of its own, so that ctest
# runs them side by side; the functions must not depend on one another.
function(tovi_add_test name)
  cmake_parse_arguments(T "PRIVATE_BUS;COMPOSITOR" "TIMEOUT;COST" "SOURCES;LIBS;ENV;LABELS;PARTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  set(command $<TARGET_FILE:${name}>)
  # No GPU on panels under test: Qt Quick draws in software everywhere.
  set(platform "QT_QPA_PLATFORM=offscreen" "QT_QUICK_BACKEND=software")
  if(T_COMPOSITOR)
    set(command $<TARGET_FILE:tovi-test-compositor> -- ${command})
    set(platform "QT_QPA_PLATFORM=wayland" "QT_QUICK_BACKEND=software")
    add_dependencies(${name} tovi-test-compositor)
  endif()
  if(T_PRIVATE_BUS)
    set(command unshare --mount --propagation private ${command})
  endif()
  set(tests)
  if(T_PARTS)
    set(all_functions)
    foreach(part IN LISTS T_PARTS)
      string(REGEX MATCH "^([A-Za-z0-9_]+)=(.+)$" matched "${part}")
      if(NOT matched)
        message(FATAL_ERROR "tovi_add_test(${name}): PARTS entry '${part}' is not part=function,...")
      endif()
      string(REPLACE "," ";" functions "${CMAKE_MATCH_2}")
      add_test(NAME ${name}_${CMAKE_MATCH_1} COMMAND ${command} ${functions})
      list(APPEND tests ${name}_${CMAKE_MATCH_1})
      list(APPEND all_functions ${functions})
    endforeach()
    string(REPLACE ";" "," all_functions "${all_functions}")
    add_test(NAME ${name}_parts
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DFUNCTIONS=${all_functions}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check-test-parts.cmake)
    set_tests_properties(${name}_parts PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_test(NAME ${name} COMMAND ${command})
    set(tests ${name})
  endif()
  set(env
      ${platform}
      "TOVI_BUILD_DIR=${CMAKE_BINARY_DIR}"
      "QT_LOGGING_RULES=tovi.*.debug=true"
      ${TOVI_SANITIZER_ENV}
      ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A sanitizer build runs every process of a test several times slower;
  # the timeout only guards against a hang.
  if(TOVI_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_COST)
    set_tests_properties(${tests} PROPERTIES COST ${T_COST})
  endif()
  # Every test also carries the name of its folder (service, wayland, ...),
  # so a part of the suite can be run with ctest -L.
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set_tests_properties(${tests} PROPERTIES LABELS "${folder};${T_LABELS}")
endfunction()
