# Installing and packaging. `cmake --install` lays the stations out under a
# prefix as the file system hierarchy expects (executables in bin, resources
# in share/<package>, helpers in libexec/stations, desktop entries, icons,
# AppStream files, udev rules, systemd user units); CPack's DEB generator
# makes one Debian package per install component:
#   cpack --config build/CPackConfig.cmake -B <folder>
#
# A new package: install its files with COMPONENT <package> and describe it
# with station_package() below; dpkg-shlibdeps finds the libraries its
# programs need, the rest goes in DEPENDS.

set(STATION_PACKAGE_VERSION 1.0.0)
set(STATION_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(STATION_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)

# Every package carries the copyright statement and a changelog in its doc
# folder, as Debian's policy asks.
file(MAKE_DIRECTORY ${STATION_PACKAGING_BINARY_DIR})
execute_process(
  COMMAND gzip -9 -n -c ${STATION_PACKAGING_DIR}/changelog
  OUTPUT_FILE ${STATION_PACKAGING_BINARY_DIR}/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${STATION_PACKAGING_DIR}/changelog)

#   station_package(PACKAGE <name> SUMMARY <line> DESCRIPTION <text>
#                   [DEPENDS <pkg>...] [RECOMMENDS <pkg>...] [SUGGESTS <pkg>...])
# The install component of the same name becomes the Debian package <name>.
macro(station_package)
  cmake_parse_arguments(PKG "" "PACKAGE;SUMMARY;DESCRIPTION" "DEPENDS;RECOMMENDS;SUGGESTS" ${ARGN})
  string(TOUPPER "${PKG_PACKAGE}" pkg_upper)
  list(APPEND CPACK_COMPONENTS_ALL ${PKG_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_NAME ${PKG_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_FILE_NAME DEB-DEFAULT)
  set(CPACK_COMPONENT_${pkg_upper}_DESCRIPTION "${PKG_SUMMARY}\n${PKG_DESCRIPTION}")
  list(JOIN PKG_DEPENDS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_DEPENDS "${pkg_list}")
  list(JOIN PKG_RECOMMENDS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_RECOMMENDS "${pkg_list}")
  list(JOIN PKG_SUGGESTS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SUGGESTS "${pkg_list}")
  install(FILES ${STATION_PACKAGING_DIR}/copyright ${STATION_PACKAGING_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKG_PACKAGE} COMPONENT ${PKG_PACKAGE})
endmacro()

# A station's site files: its desktop entry, AppStream file and icons (from
# resources/<folder>/desktop), the udev rule that gives the logged-in user its
# analyzer's USB serial bridges, and the kiosk's systemd user unit.
#   station_site_files(FOLDER <qervo|breath> PACKAGE <name> TITLE <text> EXECUTABLE <name>)
function(station_site_files)
  cmake_parse_arguments(ARG "" "FOLDER;PACKAGE;TITLE;EXECUTABLE" "" ${ARGN})
  set(desktop ${PROJECT_SOURCE_DIR}/resources/${ARG_FOLDER}/desktop)
  install(FILES ${desktop}/${ARG_PACKAGE}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${ARG_PACKAGE})
  install(FILES ${desktop}/${ARG_PACKAGE}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${ARG_PACKAGE})
  install(DIRECTORY ${desktop}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
    COMPONENT ${ARG_PACKAGE})
  set(STATION_PACKAGE ${ARG_PACKAGE})
  set(STATION_TITLE "${ARG_TITLE}")
  # By name: cage finds it on the session's PATH, wherever the prefix is.
  set(STATION_EXECUTABLE ${ARG_EXECUTABLE})
  configure_file(${STATION_PACKAGING_DIR}/analyzer-serial.rules.in
    ${STATION_PACKAGING_BINARY_DIR}/70-${ARG_PACKAGE}.rules @ONLY)
  configure_file(${STATION_PACKAGING_DIR}/station-kiosk.service.in
    ${STATION_PACKAGING_BINARY_DIR}/${ARG_PACKAGE}-kiosk.service @ONLY)
  # udev reads /usr/lib/udev/rules.d; a prefix elsewhere keeps the rule beside its other files.
  install(FILES ${STATION_PACKAGING_BINARY_DIR}/70-${ARG_PACKAGE}.rules
    DESTINATION lib/udev/rules.d COMPONENT ${ARG_PACKAGE})
  install(FILES ${STATION_PACKAGING_BINARY_DIR}/${ARG_PACKAGE}-kiosk.service
    DESTINATION lib/systemd/user COMPONENT ${ARG_PACKAGE})
endfunction()

# The packages themselves, once every target is known: called at the end of
# the top-level CMakeLists.txt.
macro(station_packages)
# Runs on every machine that shows a window; dpkg-shlibdeps cannot see plugins.
set(station_runtime_plugins "qt6-qpa-plugins" "libqt6multimedia6")

station_package(PACKAGE qervo-station
  SUMMARY "breath-alcohol test station (QERVO analyzer)"
  DESCRIPTION " Registers the people to be tested, links to the QERVO analyzer over a\n serial line, runs tests and keeps every result in a yearly data file.\n Results are listed, filtered, printed and exported to a spreadsheet."
  DEPENDS ${station_runtime_plugins}
  RECOMMENDS station-camera qervo-station-spreadsheet
  SUGGESTS cage qt6-wayland printer-driver-cups-pdf)
station_package(PACKAGE breath-station
  SUMMARY "breath-alcohol test station (Breath analyzer)"
  DESCRIPTION " Registers the people to be tested, links to the Breath analyzer over a\n serial line, shows each test's level and writes ID cards through a\n PC/SC contactless reader."
  DEPENDS ${station_runtime_plugins}
  RECOMMENDS station-camera pcscd
  SUGGESTS cage qt6-wayland)
station_package(PACKAGE station-camera
  SUMMARY "camera module of the breath-alcohol test stations"
  DESCRIPTION " Lets the QERVO and Breath stations show a web camera's picture and keep\n a photo of each test (OpenCV's V4L2 capture). Without it the stations\n run without a camera.")
if(TARGET calc_bridge)
  station_package(PACKAGE qervo-station-spreadsheet
    SUMMARY "spreadsheet export of the QERVO station"
    DESCRIPTION " Lets the QERVO station's result dialog copy its list into LibreOffice\n Calc. Without it the station runs and says that the export is missing."
    DEPENDS libreoffice-calc dbus-daemon)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stations)
set(CPACK_PACKAGE_VERSION ${STATION_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Station team <stations@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "breath-alcohol test stations")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
endmacro()
