# Wayland protocol code is generated at build time with wayland-scanner.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

set(TOVI_PROTOCOL_DIR "${CMAKE_BINARY_DIR}/protocols")
set(TOVI_INPUT_METHOD_XML "${TOVI_PROTOCOL_DIR}/input-method-unstable-v1-tovi.xml")

add_custom_command(
  OUTPUT "${TOVI_INPUT_METHOD_XML}"
  COMMAND ${CMAKE_COMMAND}
          -DIN=${WAYLAND_PROTOCOLS_DIR}/unstable/input-method/input-method-unstable-v1.xml
          -DOUT=${TOVI_INPUT_METHOD_XML}
          -P ${CMAKE_CURRENT_LIST_DIR}/derive-input-method-xml.cmake
  DEPENDS ${WAYLAND_PROTOCOLS_DIR}/unstable/input-method/input-method-unstable-v1.xml
          ${CMAKE_CURRENT_LIST_DIR}/derive-input-method-xml.cmake
  COMMENT "Deriving input-method protocol with the added deactivate request")
# The rule above lives in this directory; targets in other directories reach
# the derived XML through this target (Makefile generators need it).
add_custom_target(tovi_input_method_xml DEPENDS "${TOVI_INPUT_METHOD_XML}")

# tovi_wayland_protocol(<target> SIDE client|server XML <file> NAME <base>
#                       [DIR <folder>])
# Generates <base>-<side>-protocol.h and <base>-protocol.c into
# ${TOVI_PROTOCOL_DIR}/<side>/, adds the code to <target> and the folder to its
# include path. Use XML ${TOVI_INPUT_METHOD_XML} for our input-method protocol.
# DIR generates into a folder of the caller's instead: one generated file has
# one rule, so a second target that wants a protocol some other target
# generates already (the keyboard's input method, xdg-shell) gives its own.
function(tovi_wayland_protocol target)
  cmake_parse_arguments(P "" "SIDE;XML;NAME;DIR" "" ${ARGN})
  if(NOT P_SIDE MATCHES "^(client|server)$" OR NOT P_XML OR NOT P_NAME)
    message(FATAL_ERROR "tovi_wayland_protocol(${target}): need SIDE client|server, XML, NAME")
  endif()
  set(dir "${TOVI_PROTOCOL_DIR}/${P_SIDE}")
  if(P_DIR)
    set(dir "${P_DIR}")
  endif()
  set(header "${dir}/${P_NAME}-${P_SIDE}-protocol.h")
  set(code "${dir}/${P_NAME}-protocol.c")
  add_custom_command(
    OUTPUT "${header}" "${code}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${WAYLAND_SCANNER} ${P_SIDE}-header "${P_XML}" "${header}"
    COMMAND ${WAYLAND_SCANNER} private-code "${P_XML}" "${code}"
    DEPENDS "${P_XML}"
    COMMENT "wayland-scanner ${P_SIDE} ${P_NAME}")
  target_sources(${target} PRIVATE "${header}" "${code}")
  if(P_XML STREQUAL TOVI_INPUT_METHOD_XML)
    add_dependencies(${target} tovi_input_method_xml)
  endif()
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
