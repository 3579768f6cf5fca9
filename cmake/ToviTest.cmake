# tovi_add_test(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [PRIVATE_BUS]
#               [COMPOSITOR] [TIMEOUT s] [COST s] [LABELS ...])
# Builds a QtTest executable and registers it with CTest. PRIVATE_BUS runs it
# in a private mount namespace (unshare -m), where tests/support mounts its own
# /run/dbus so the client finds a private system bus at the usual socket path.
# COMPOSITOR runs it as the child of a fresh tovi-test-compositor
# (tovi-test-compositor -- <test>) on the Wayland platform; the test reaches
# the compositor through TestCompositor::attach(). COST is about how many
# seconds the test takes: ctest -j starts the longest first, also in a fresh
# build that has no timings of its own yet.
function(tovi_add_test name)
  cmake_parse_arguments(T "PRIVATE_BUS;COMPOSITOR" "TIMEOUT;COST" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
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
  add_test(NAME ${name} COMMAND ${command})
  set(env
      ${platform}
      "TOVI_BUILD_DIR=${CMAKE_BINARY_DIR}"
      "QT_LOGGING_RULES=tovi.*.debug=true"
      ${TOVI_SANITIZER_ENV}
      ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
  # Every test also carries the name of its folder (service, wayland, ...),
  # so a part of the suite can be run with ctest -L.
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set_tests_properties(${name} PROPERTIES LABELS "${folder};${T_LABELS}")
endfunction()
