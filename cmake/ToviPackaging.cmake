# What `cmake --install` puts beside the program, and the Debian package
# CPack builds from it (`cpack -G DEB` in the build folder; scripts/test-package
# installs it into a clean Debian root and tries it there).
#
#   bin/tovi_keyboard                       the program
#   bin/tovi_keyboard_input_panel           the launcher for Weston and KWin
#   share/tovi_keyboard/input-method-unstable-v1-tovi.xml
#                                           the protocol the panel's compositor
#                                           implements (the added request)
#   share/applications/tovi-keyboard-input-panel.desktop
#                                           the launcher for kwinrc
#   share/man/man1/tovi_keyboard.1.gz, tovi_keyboard_input_panel.1.gz
#   share/doc/tovi-keyboard/README.md       the front page: install, compositors
#   share/doc/tovi-keyboard/docs/           the pages it links to, one per
#                                           compositor and per concern
#   share/doc/tovi-keyboard/copyright, changelog.gz
#
# The sources of the package's own files are in packaging/.

set(TOVI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Named after the package, as Debian wants it (the package's name takes no
# underscore), not after the project as CMAKE_INSTALL_DOCDIR would be.
set(TOVI_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovi-keyboard)

# The changelog's latest entry is the package's version: a release that
# forgets one of the two stops here rather than in the field.
file(STRINGS ${TOVI_PACKAGING_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tovi-keyboard \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelog_head}', "
                      "not version ${PROJECT_VERSION} of tovi-keyboard")
endif()

# Debian wants the changelog and manual pages compressed, reproducibly
# (-n: no name or time stamp in the archive).
set(compressed)
foreach(file changelog tovi_keyboard.1 tovi_keyboard_input_panel.1)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${TOVI_PACKAGING_DIR}/${file} > ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz
    DEPENDS ${TOVI_PACKAGING_DIR}/${file}
    COMMENT "Compressing packaging/${file}")
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz)
endforeach()
add_custom_target(tovi_packaging_files ALL DEPENDS ${compressed})

# The derived description is generated at build time; the tovi_wayland
# library depends on it, so it exists whenever the program does.
install(FILES ${TOVI_INPUT_METHOD_XML}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tovi_keyboard)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/tovi_keyboard.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/tovi_keyboard_input_panel.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
              ${TOVI_PACKAGING_DIR}/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TOVI_DOCDIR})
# Beside the README, as in the source tree, so that its links resolve.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs
        DESTINATION ${TOVI_DOCDIR}
        FILES_MATCHING PATTERN "*.md")

set(CPACK_GENERATOR DEB)
# Debian package names take no underscore.
set(CPACK_PACKAGE_NAME tovi-keyboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "On-screen touch keyboard for a Wayland operator panel")
# One line each as Debian shows them (at most 80 characters).
set(CPACK_PACKAGE_DESCRIPTION
    "The input method of the panel's Wayland compositor (input-method-unstable-v1
with an added deactivate request), or of Weston and KWin as their input panel,
or of wlroots compositors (sway, phoc) through input-method v2,
with a Qt Virtual Keyboard and its settings from the platform service
com.tovi.KUVA.")
set(CPACK_PACKAGE_CONTACT "tovi_keyboard maintainers <keyboard@tovi.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# Shared libraries come from dpkg-shlibdeps. What is loaded by name at run
# time has to be named here: the Wayland platform plugin (qtwayland5), the
# virtual keyboard's input context (qtvirtualkeyboard-plugin), the QML
# modules the scene imports, and those that Qt Virtual Keyboard's own QML
# imports: QtQuick.Window, QtQuick.Layouts and Qt.labs.folderlistmodel
# (its keyboard lists the layout folders with it). The shell integrations
# (input panel, layer shell) are built into the program. Its SVG
# icons need libqt5svg5, which its QML module depends on; the key labels need
# a font, which fontconfig depends on (fonts-dejavu-core or another).
# QtMultimedia is imported only for key sounds, which the default style has
# none of.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qtwayland5, qtvirtualkeyboard-plugin, qml-module-qtquick-virtualkeyboard, qml-module-qtquick2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, qml-module-qtquick-window2, qml-module-qt-labs-folderlistmodel")
include(CPack)
