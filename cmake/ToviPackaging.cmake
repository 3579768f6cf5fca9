# What `cmake --install` puts beside the program, and the Debian package
# CPack builds from it (`cpack -G DEB` in the build folder).
#
#   bin/tovi_keyboard                       the program
#   bin/tovi_keyboard_input_panel           the launcher for Weston and KWin
#   share/tovi_keyboard/input-method-unstable-v1-tovi.xml
#                                           the protocol the panel's compositor
#                                           implements (the added request)
#   share/applications/tovi-keyboard-input-panel.desktop
#                                           the launcher for kwinrc
#   share/doc/tovi_keyboard/README.md       how to run it, per compositor

# The derived description is generated at build time; the tovi_wayland
# library depends on it, so it exists whenever the program does.
install(FILES ${TOVI_INPUT_METHOD_XML}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tovi_keyboard)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# Debian package names take no underscore.
set(CPACK_PACKAGE_NAME tovi-keyboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "On-screen touch keyboard for a Wayland operator panel")
set(CPACK_PACKAGE_DESCRIPTION
    "The input method of the panel's Wayland compositor (input-method-unstable-v1 with an added deactivate request), or of Weston and KWin as their input panel, or of wlroots compositors (sway, phoc) through input-method v2 as a layer surface, with a Qt Virtual Keyboard and settings from the platform service com.tovi.KUVA.")
set(CPACK_PACKAGE_CONTACT "tovi_keyboard maintainers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# Shared libraries come from dpkg-shlibdeps; what is loaded at run time by
# name (the Wayland platform plugin, the QML modules the scene imports, the
# virtual keyboard's input context, the layer-shell integration) has to be
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qtwayland5, layer-shell-qt, qtvirtualkeyboard-plugin, qml-module-qtquick-virtualkeyboard, qml-module-qtquick2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, qml-module-qtquick-window2")
include(CPack)
