# What `cmake --install` puts where: the program, the shipped root server
# records, the help page, the desktop entries, the icon, the manual page and
# the system service. An installed program finds its shipped files at
# ../share/orvanel beside its bin folder, so the two keep their usual places.
include(GNUInstallDirs)

# Relative to the prefix unless absolute (Debian 12 keeps units in /lib).
set(ORVANEL_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING "Where the system service is installed")

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_share ${CMAKE_INSTALL_DATADIR}/orvanel)

install(TARGETS orvanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/named.root DESTINATION ${_share})
install(FILES ${_packaging}/help/index.html DESTINATION ${_share}/help)
install(FILES ${_packaging}/orvanel-autostart.desktop DESTINATION ${_share})
install(FILES ${_packaging}/orvanel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/icons/orvanel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${_packaging}/icons/orvanel-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orvanel.png)
endforeach()
install(FILES ${_packaging}/orvanel.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

configure_file(${_packaging}/orvanel.service.in ${PROJECT_BINARY_DIR}/packaging/orvanel.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/orvanel.service DESTINATION ${ORVANEL_SYSTEMD_UNITDIR})

# A program run from its build folder shows the help page of the source tree.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/base/data_folder.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/src
  PROPERTIES COMPILE_DEFINITIONS ORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
