# The Debian package (`scripts/package`, or `cmake --build --preset release --target package`):
# druvanta and druvanta-cli under /usr/bin, the icons in the hicolor theme and a launcher entry,
# with the library dependencies dpkg-shlibdeps finds. The icon files and the entry are named
# after the application identifier, the name the window's own desktop entry gives its icon.
set(DRUVANTA_PACKAGE_PRODUCT "Druvanta")
set(DRUVANTA_PACKAGE_DESCRIPTION "Druvanta desktop")

install(TARGETS druvanta-cli RUNTIME DESTINATION bin)
if(TARGET druvanta)
  install(TARGETS druvanta RUNTIME DESTINATION bin)
endif()

foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${DRUVANTA_APP_IDENTIFIER}.png)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/launcher.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/${DRUVANTA_APP_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${DRUVANTA_APP_IDENTIFIER}.desktop DESTINATION share/applications)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME druvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR druvanta)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${DRUVANTA_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Druvanta maintainers <maintainers@druvanta.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The hicolor theme and the desktop database are refreshed by their own packages' triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
include(CPack)
