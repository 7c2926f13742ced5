# The Debian package (`scripts/package`, or `cmake --build --preset release --target package`):
# druvanta and druvanta-cli under /usr/bin with their manual pages, the icons in the hicolor
# theme, a launcher entry and AppStream metainfo, the copyright file and the changelog, with the
# library dependencies dpkg-shlibdeps finds, and the publisher's apt source. The icon files, the
# entry and the metainfo are named after the application identifier, the name the window's own
# desktop entry gives its icon.
#
# One source for each text: packaging/linux/description.txt is the package's extended
# description and the metainfo's; packaging/linux/changelog dates the release for the metainfo
# and the manual pages; druvanta-cli's manual page is made by help2man from its --help.
set(DRUVANTA_PACKAGE_PRODUCT "Druvanta")
# The synopsis of the package, the launcher's tooltip and the metainfo's summary.
set(DRUVANTA_PACKAGE_SUMMARY "Install and update the Druvanta runtime and its GPU engine")
set(packaging_source ${CMAKE_SOURCE_DIR}/packaging/linux)
set(packaging_binary ${CMAKE_BINARY_DIR}/packaging)
set(doc_dir share/doc/druvanta)

# The release named by the changelog's top entry: it must be the project's version, and its
# date is the release date everything generated here shows.
file(STRINGS ${packaging_source}/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^druvanta \\(([^)]+)\\)" _ "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  set(changelog_message "packaging/linux/changelog's top entry is for ${CMAKE_MATCH_1}, the project is \
${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} (dch -v ${PROJECT_VERSION} in packaging/linux)")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "${changelog_message}")
  endif()
  message(WARNING "${changelog_message}")
endif()
file(STRINGS ${packaging_source}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE DRUVANTA_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d "@${DRUVANTA_RELEASE_EPOCH}" +%F OUTPUT_VARIABLE DRUVANTA_RELEASE_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The extended description as AppStream paragraphs.
file(READ ${packaging_source}/description.txt description)
string(STRIP "${description}" description)
string(REPLACE "&" "&amp;" description "${description}")
string(REPLACE "<" "&lt;" description "${description}")
string(REPLACE ">" "&gt;" description "${description}")
string(REGEX REPLACE "\n[ \t]*\n" "</p>\n    <p>" description "${description}")
string(REPLACE "\n" " " description "${description}")
string(REPLACE "</p> " "</p>\n" description "${description}")
set(DRUVANTA_METAINFO_DESCRIPTION "    <p>${description}</p>")
set(DRUVANTA_METAINFO_SUMMARY "${DRUVANTA_PACKAGE_SUMMARY}")

configure_file(${packaging_source}/launcher.desktop.in ${packaging_binary}/${DRUVANTA_APP_IDENTIFIER}.desktop @ONLY)
configure_file(${packaging_source}/metainfo.xml.in ${packaging_binary}/${DRUVANTA_APP_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${packaging_source}/druvanta.1.in ${packaging_binary}/druvanta.1 @ONLY)

# Manual pages and the changelog, compressed as policy wants (gzip -9, no name or time stamp).
# help2man dates the page by SOURCE_DATE_EPOCH and takes the version from the project.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  find_program(HELP2MAN help2man REQUIRED)
else()
  find_program(HELP2MAN help2man)
endif()
add_custom_command(OUTPUT ${packaging_binary}/druvanta-cli.1.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DRUVANTA_RELEASE_EPOCH}
          ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
          "--name=install and update the Druvanta runtime from a terminal"
          --include=${packaging_source}/druvanta-cli.h2m --output=${packaging_binary}/druvanta-cli.1
          $<TARGET_FILE:druvanta-cli>
  COMMAND gzip -9nf ${packaging_binary}/druvanta-cli.1
  DEPENDS druvanta-cli ${packaging_source}/druvanta-cli.h2m ${packaging_source}/changelog VERBATIM)
add_custom_command(OUTPUT ${packaging_binary}/druvanta.1.gz
  COMMAND gzip -9nkf ${packaging_binary}/druvanta.1
  DEPENDS ${packaging_binary}/druvanta.1 VERBATIM)
add_custom_command(OUTPUT ${packaging_binary}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_source}/changelog ${packaging_binary}/changelog
  COMMAND gzip -9nf ${packaging_binary}/changelog
  DEPENDS ${packaging_source}/changelog VERBATIM)
# Part of every release build; elsewhere built on demand (scripts/package builds it by name).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(package_files_all ALL)
endif()
add_custom_target(druvanta-package-files ${package_files_all} DEPENDS
  ${packaging_binary}/druvanta-cli.1.gz ${packaging_binary}/druvanta.1.gz ${packaging_binary}/changelog.gz)

install(TARGETS druvanta druvanta-cli RUNTIME DESTINATION bin)
# When stripping (cpack does), also drop the compiler's notes, as Debian's dh_strip does.
foreach(program druvanta druvanta-cli)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()
install(FILES ${packaging_binary}/druvanta.1.gz ${packaging_binary}/druvanta-cli.1.gz DESTINATION share/man/man1)
foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${DRUVANTA_APP_IDENTIFIER}.png)
endforeach()
install(FILES ${packaging_binary}/${DRUVANTA_APP_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${packaging_binary}/${DRUVANTA_APP_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_source}/copyright ${packaging_binary}/changelog.gz DESTINATION ${doc_dir})

# The publisher's apt source (cmake/apt_source.cmake): its keyring and sources file under
# /usr/share/druvanta/apt, put in place by the postinst and purged by the postrm. Release builds
# refuse to be made without it: Linux users would never be offered the next version.
set(DRUVANTA_APT_KEY_FILE "" CACHE FILEPATH
    "The publisher's OpenPGP public key that signs the apt repository (armored or binary); empty: the package has no apt source")
if(DRUVANTA_APT_KEY_FILE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE APT_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(APT_KEY_FILE ${DRUVANTA_APT_KEY_FILE})
  set(APT_BASE_URL ${DRUVANTA_RELEASE_BASE_URL})
  set(APT_OUTPUT_DIR ${packaging_binary}/apt)
  include(cmake/apt_source.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRUVANTA_APT_KEY_FILE})
  install(FILES ${APT_OUTPUT_DIR}/druvanta.sources ${APT_OUTPUT_DIR}/druvanta-archive-keyring.pgp
          DESTINATION share/druvanta/apt)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${APT_OUTPUT_DIR}/postinst;${APT_OUTPUT_DIR}/postrm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "release packages bring their updates through apt: set DRUVANTA_APT_KEY_FILE to the publisher's OpenPGP public key")
endif()

# cpack's install step builds nothing more than the installed files need (scripts/package
# builds those by name); the package target still builds everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME druvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR druvanta)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${DRUVANTA_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging_source}/description.txt)
set(CPACK_PACKAGE_HOMEPAGE_URL "https://druvanta.example/desktop")
set(CPACK_PACKAGE_CONTACT "Druvanta maintainers <maintainers@druvanta.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The hicolor theme and the desktop database are refreshed by their own packages' triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
include(CPack)
