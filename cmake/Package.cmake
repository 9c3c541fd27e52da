# Installation into /usr and the Debian package made of it (scripts/package.sh
# runs cpack). Everything installed is named after the one application id of
# app/version.h: the desktop entry, the icon and the AppStream file.
include(GNUInstallDirs)

set(GRIDPORT_DATA ${PROJECT_SOURCE_DIR}/data)
foreach(file ${GRIDPORT_APP_ID}.desktop ${GRIDPORT_APP_ID}.metainfo.xml)
  if(NOT EXISTS ${GRIDPORT_DATA}/${file})
    message(FATAL_ERROR "data/${file} is missing: the files in data/ carry the id of app/version.h")
  endif()
endforeach()

install(TARGETS gridport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS gridport_window LIBRARY DESTINATION ${GRIDPORT_WINDOW_MODULE_INSTALL_DIR})
install(FILES ${GRIDPORT_DATA}/${GRIDPORT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GRIDPORT_DATA}/${GRIDPORT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${GRIDPORT_DATA}/gridport.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME gridport)

# The icon in the hicolor theme: the SVG, and PNGs rendered from it for the
# menus and file managers that do not scale SVG themselves.
set(GRIDPORT_ICONS ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${GRIDPORT_DATA}/gridport.svg DESTINATION ${GRIDPORT_ICONS}/scalable/apps RENAME ${GRIDPORT_APP_ID}.svg)
find_program(GRIDPORT_RSVG_CONVERT rsvg-convert)
set(GRIDPORT_PACKAGE_FILES)
if(GRIDPORT_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${GRIDPORT_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${GRIDPORT_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${GRIDPORT_DATA}/gridport.svg
      DEPENDS ${GRIDPORT_DATA}/gridport.svg
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND GRIDPORT_PACKAGE_FILES ${png})
    install(FILES ${png} DESTINATION ${GRIDPORT_ICONS}/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the SVG icon is installed (apt-get install librsvg2-bin)")
endif()

# The manual page and the package's changelog, compressed as Debian wants them
# (gzip -n: no name or time stamp inside, so that two builds give the same bytes).
find_program(GRIDPORT_GZIP gzip REQUIRED)
set(man_gz ${PROJECT_BINARY_DIR}/gridport.1.gz)
add_custom_command(OUTPUT ${man_gz}
  COMMAND ${GRIDPORT_GZIP} -9nc ${GRIDPORT_DATA}/gridport.1 > ${man_gz}
  DEPENDS ${GRIDPORT_DATA}/gridport.1)
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A native package's changelog: one entry for the version being built. Its
# date is SOURCE_DATE_EPOCH's when set (reproducible builds), else today's.
string(TIMESTAMP GRIDPORT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(GRIDPORT_MAINTAINER "Gridport developers <gridport@gridport.example.org>")
configure_file(${GRIDPORT_DATA}/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GRIDPORT_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
install(FILES ${changelog_gz} ${GRIDPORT_DATA}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gridport)
list(APPEND GRIDPORT_PACKAGE_FILES ${man_gz} ${changelog_gz})
add_custom_target(gridport_package_files ALL DEPENDS ${GRIDPORT_PACKAGE_FILES})

# The Debian package. Its dependencies come from dpkg-shlibdeps (dpkg-dev),
# which reads the libraries the program links; none is written here. No
# maintainer scripts: dpkg's file triggers refresh the menu, icon, MIME and
# manual-page caches of the packages that keep them.
#
# lintian (scripts/check_package.sh) fails the check on any error or warning.
# What it still reports is informational only:
# - spelling-error-in-binary Excpected, Unxepected, allready: words of the
#   workbook library's error messages, which are kept letter for letter
#   because people and scripts match them;
# - binary-has-unneeded-section .comment: CPack strips with a plain strip,
#   which keeps the compilers' one-line version notes (a few bytes).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gridport)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Excel workbooks into CSV files")
set(CPACK_PACKAGE_DESCRIPTION
  "Gridport converts Excel workbooks into CSV text files: .xls files of every
BIFF version (Excel 2.1 to 2003, encrypted workbooks included) and Excel 2007
packages (.xlsx, .xlsm), with its own reader and no office suite. Each
significant sheet, or only the first, becomes semicolon-separated lines in
Windows-1251 or UTF-8.

It converts one workbook or a whole folder from its window (Qt 6),
unattended with its settings in AutoSettings.ini (gridport AUTO), or from
scripts and pipelines (gridport convert).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GRIDPORT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://gridport.example.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Folders CPack creates itself (usr/, usr/share/ ...) get 0755, as dpkg expects.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
