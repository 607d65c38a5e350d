# Installing and packaging. `cmake --install` lays the stations out under a
# prefix as the file system hierarchy expects (executables in bin, resources
# in share/<package>, helpers in libexec/stations, desktop entries, icons,
# AppStream files, man pages, the udev rule, systemd units; the central
# programs' settings in /etc/qervo); CPack's DEB generator makes one Debian
# package per install component:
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

#   station_package(PACKAGE <name> SUMMARY <line> DESCRIPTION <text> [ARCHITECTURE all]
#                   [DEPENDS <pkg>...] [RECOMMENDS <pkg>...] [SUGGESTS <pkg>...]
#                   [CONTROL <file>...])
# The install component of the same name becomes the Debian package <name>.
# SUMMARY is its own synopsis; DESCRIPTION is the long description, its lines
# not indented (CPack indents them once) and separated by "\n". CONTROL adds
# files to the control archive (conffiles, maintainer scripts).
macro(station_package)
  cmake_parse_arguments(PKG "" "PACKAGE;SUMMARY;DESCRIPTION;ARCHITECTURE"
    "DEPENDS;RECOMMENDS;SUGGESTS;CONTROL" ${ARGN})
  string(TOUPPER "${PKG_PACKAGE}" pkg_upper)
  list(APPEND CPACK_COMPONENTS_ALL ${PKG_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_NAME ${PKG_PACKAGE})
  set(CPACK_DEBIAN_${pkg_upper}_FILE_NAME DEB-DEFAULT)
  set(CPACK_COMPONENT_${pkg_upper}_DESCRIPTION "${PKG_SUMMARY}\n${PKG_DESCRIPTION}")
  if(PKG_ARCHITECTURE)
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_ARCHITECTURE ${PKG_ARCHITECTURE})
  endif()
  if(PKG_CONTROL)
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_CONTROL_EXTRA "${PKG_CONTROL}")
    set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  endif()
  list(JOIN PKG_DEPENDS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_DEPENDS "${pkg_list}")
  list(JOIN PKG_RECOMMENDS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_RECOMMENDS "${pkg_list}")
  list(JOIN PKG_SUGGESTS ", " pkg_list)
  set(CPACK_DEBIAN_${pkg_upper}_PACKAGE_SUGGESTS "${pkg_list}")
  install(FILES ${STATION_PACKAGING_DIR}/copyright ${STATION_PACKAGING_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKG_PACKAGE} COMPONENT ${PKG_PACKAGE})
endmacro()

# A command's man page (packaging/man/<name>.1), compressed as Debian's policy
# asks, in the package <component>.
#   station_man_page(NAME <command> COMPONENT <package>)
function(station_man_page)
  cmake_parse_arguments(ARG "" "NAME;COMPONENT" "" ${ARGN})
  set(page ${STATION_PACKAGING_DIR}/man/${ARG_NAME}.1)
  file(MAKE_DIRECTORY ${STATION_PACKAGING_BINARY_DIR}/man)
  execute_process(COMMAND gzip -9 -n -c ${page}
    OUTPUT_FILE ${STATION_PACKAGING_BINARY_DIR}/man/${ARG_NAME}.1.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  install(FILES ${STATION_PACKAGING_BINARY_DIR}/man/${ARG_NAME}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
endfunction()

# The kiosk's launcher, as the kiosk units name it (the packages' prefix).
set(STATION_KIOSK_LAUNCHER /usr/${STATION_HELPERS_INSTALL_DIR}/station-kiosk)

# A station's site files: its desktop entry, AppStream file and icons (from
# resources/<folder>/desktop), its man page and the kiosk's systemd user unit.
# The AppStream file is named by its component ID, <APPSTREAM_ID>.metainfo.xml.
#   station_site_files(FOLDER <qervo|breath> PACKAGE <name> TITLE <text> EXECUTABLE <name>
#                      APPSTREAM_ID <id>)
function(station_site_files)
  cmake_parse_arguments(ARG "" "FOLDER;PACKAGE;TITLE;EXECUTABLE;APPSTREAM_ID" "" ${ARGN})
  set(desktop ${PROJECT_SOURCE_DIR}/resources/${ARG_FOLDER}/desktop)
  install(FILES ${desktop}/${ARG_PACKAGE}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${ARG_PACKAGE})
  install(FILES ${desktop}/${ARG_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${ARG_PACKAGE})
  install(DIRECTORY ${desktop}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
    COMPONENT ${ARG_PACKAGE})
  station_man_page(NAME ${ARG_EXECUTABLE} COMPONENT ${ARG_PACKAGE})
  set(STATION_PACKAGE ${ARG_PACKAGE})
  set(STATION_TITLE "${ARG_TITLE}")
  # By name: cage finds it on the session's PATH, wherever the prefix is.
  set(STATION_EXECUTABLE ${ARG_EXECUTABLE})
  configure_file(${STATION_PACKAGING_DIR}/station-kiosk.service.in
    ${STATION_PACKAGING_BINARY_DIR}/${ARG_PACKAGE}-kiosk.service @ONLY)
  install(FILES ${STATION_PACKAGING_BINARY_DIR}/${ARG_PACKAGE}-kiosk.service
    DESTINATION lib/systemd/user COMPONENT ${ARG_PACKAGE})
endfunction()

# What both stations share, in the package station-common: the udev rule that
# gives the logged-in user the analyzer's USB serial bridges (udev reads
# /usr/lib/udev/rules.d; a prefix elsewhere keeps the rule beside its other
# files) and the kiosk's launcher.
install(FILES ${STATION_PACKAGING_DIR}/70-station-analyzer.rules
  DESTINATION lib/udev/rules.d COMPONENT station-common)
install(PROGRAMS ${STATION_PACKAGING_DIR}/station-kiosk
  DESTINATION ${STATION_HELPERS_INSTALL_DIR} COMPONENT station-common)

# The central programs, in the package qervo-central: the two commands, the
# results service's system unit, the daily retention's timer and its service,
# their settings in /etc/qervo (conffiles; the package's postinst makes the
# service's system user and gives it the settings to read).
set(STATION_CENTRAL_PACKAGING_DIR ${STATION_PACKAGING_DIR}/central)
function(central_site_files)
  install(TARGETS qervo-central qervo-results RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT qervo-central)
  foreach(command qervo-central qervo-results)
    station_man_page(NAME ${command} COMPONENT qervo-central)
  endforeach()
  install(FILES ${STATION_CENTRAL_PACKAGING_DIR}/qervo-results.service
                ${STATION_CENTRAL_PACKAGING_DIR}/qervo-retain.service
                ${STATION_CENTRAL_PACKAGING_DIR}/qervo-retain.timer
    DESTINATION lib/systemd/system COMPONENT qervo-central)
  # Absolute: a package's settings lie in /etc whatever its prefix. Lay them
  # out elsewhere with DESTDIR.
  install(FILES ${STATION_CENTRAL_PACKAGING_DIR}/results.conf
                ${STATION_CENTRAL_PACKAGING_DIR}/central.env
    DESTINATION /etc/qervo COMPONENT qervo-central)
endfunction()

# The packages themselves, once every target is known: called at the end of
# the top-level CMakeLists.txt.
macro(station_packages)
# Runs on every machine that shows a window; dpkg-shlibdeps cannot see plugins.
set(station_runtime_plugins "qt6-qpa-plugins" "libqt6multimedia6")

station_package(PACKAGE qervo-station
  SUMMARY "breath-alcohol test station for the QERVO analyzer"
  DESCRIPTION "Registers the people to be tested, links to the QERVO analyzer over a\nserial line, runs tests and keeps every result in a yearly data file.\nResults are listed, filtered, printed and exported to a spreadsheet."
  DEPENDS ${station_runtime_plugins} station-common station-verify
  RECOMMENDS station-camera qervo-station-spreadsheet
  SUGGESTS cage qt6-wayland printer-driver-cups-pdf)
station_package(PACKAGE breath-station
  SUMMARY "breath-alcohol test station for the Breath analyzer"
  DESCRIPTION "Registers the people to be tested, links to the Breath analyzer over a\nserial line, shows each test's level and writes ID cards through a\nPC/SC contactless reader."
  DEPENDS ${station_runtime_plugins} station-common station-verify
  RECOMMENDS station-camera pcscd
  SUGGESTS cage qt6-wayland)
station_package(PACKAGE station-common
  SUMMARY "analyzer access and kiosk launcher of the breath-alcohol stations"
  DESCRIPTION "Files the QERVO and Breath stations share: the udev rule that lets the\nuser at the machine's seat open the analyzer's USB serial bridges, and\nthe launcher that runs a station as a kiosk under cage and restarts it\nafter a crash."
  ARCHITECTURE all
  SUGGESTS cage)
station_package(PACKAGE station-verify
  SUMMARY "evidence check of the breath-alcohol stations' data files"
  DESCRIPTION "station-verify checks a station's data files, or a backup of them, against\nthe signed chains the station keeps beside them and names the first\nrecord altered, deleted, inserted or reordered, a photo replaced, a chain\ncut short or removed, or a head not signed by the station's key.")
station_package(PACKAGE station-camera
  SUMMARY "camera module of the breath-alcohol test stations"
  DESCRIPTION "Lets the QERVO and Breath stations show a web camera's picture and keep\na photo of each test (OpenCV's V4L2 capture). Without it the stations\nrun without a camera.")
if(TARGET calc_bridge)
  station_package(PACKAGE qervo-station-spreadsheet
    SUMMARY "spreadsheet export of the QERVO station"
    DESCRIPTION "Lets the QERVO station's result dialog copy its list into LibreOffice\nCalc. Without it the station runs and says that the export is missing."
    DEPENDS libreoffice-calc dbus-daemon)
endif()
if(TARGET qervo-central AND TARGET qervo-results)
central_site_files()
station_package(PACKAGE qervo-central
  SUMMARY "central results database and results page of the QERVO stations"
  DESCRIPTION "qervo-central sets up the PostgreSQL database the QERVO stations send\ntheir tests to (schema, login roles, page accounts) and drops the months\npast the site's retention from a daily timer. qervo-results serves the\nresults page to signed-in viewers as a sandboxed system service."
  # The results service draws its period report with Qt's PDF writer on the
  # offscreen platform (a plugin dpkg-shlibdeps cannot see) in DejaVu Sans.
  DEPENDS adduser qt6-qpa-plugins fonts-dejavu-core
  RECOMMENDS postgresql-15
  SUGGESTS nginx
  CONTROL ${STATION_CENTRAL_PACKAGING_DIR}/conffiles ${STATION_CENTRAL_PACKAGING_DIR}/postinst)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stations)
set(CPACK_PACKAGE_VERSION ${STATION_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Station team <stations@example.org>")
# No summary shared by the packages: each has its own (station_package).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
endmacro()
