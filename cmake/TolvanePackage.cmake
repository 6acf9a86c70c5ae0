# One Debian package of the install component "system" (data/CMakeLists.txt): cpack -G DEB in
# the build folder. Its dependencies come from the libraries the programs and the exports'
# module link (dpkg-shlibdeps), beside what no library names: Qt's platform plugins, libsystemd
# (which tolvaned opens only under a service manager), and the font and Qt translations the
# window speaks Japanese with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR Tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch and switch the internet line of a broadband router")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane reads the line state from the administration page of a home broadband router at a
fixed interval and on demand, and connects or disconnects the line on command. meskudo is the
desktop program (window and tray icon), tolvanectl its command-line companion, and tolvaned
the always-on service (systemd units included, not enabled on install) with the outage
history, the reconnect watchdog and exports to Prometheus and MQTT (Home Assistant).")
set(TOLVANE_PACKAGE_MAINTAINER "Tolvane maintainers <tolvane@example.org>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsystemd0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/data/debian/conffiles
    ${PROJECT_SOURCE_DIR}/data/debian/postinst
    ${PROJECT_SOURCE_DIR}/data/debian/prerm
    ${PROJECT_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${TOLVANE_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL system)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
include(CPack)
