# The Debian package of the program (CPack, DEB generator): what it installs and its control
# fields. `./dev package` configures a build folder for it and runs `cpack -G DEB`;
# cmake/PackageChecks.cmake refuses to package a test build.
#
# Only the install component "program" goes into the package, so the reference server, the
# tools, tests and benchmarks stay out of it whatever they install.
include(GNUInstallDirs)

set(TARNEL_PACKAGE_MAINTAINER
    "Tarnel accounting maintainers <maintainers@users.noreply.c-seed-4c03300b.example>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(TARNEL_APPSTREAM_ID "org.tarnel.accounting")  # fixed: software centres key on it

set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)

# --- The program's version and name, from the header the program itself is built from --------
file(STRINGS ${CMAKE_SOURCE_DIR}/src/config/build_config.h.in config_lines ENCODING UTF-8
     REGEX "k(Version|AppName) = \"")
foreach(line IN LISTS config_lines)
  if(line MATCHES "kVersion = \"([^\"]+)\"")
    set(TARNEL_VERSION ${CMAKE_MATCH_1})
  elseif(line MATCHES "kAppName = \"([^\"]+)\"")
    set(TARNEL_APP_NAME ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT TARNEL_VERSION OR NOT TARNEL_APP_NAME)
  message(FATAL_ERROR "src/config/build_config.h.in: no kVersion or kAppName for the package")
endif()

# --- The newest changelog entry: its version (checked against the program's when packaging)
# and its date (the AppStream release date) ---------------------------------------------------
file(STRINGS ${pkg_src}/changelog changelog_lines)
set(TARNEL_CHANGELOG_VERSION "")
set(TARNEL_RELEASE_DATE "")
foreach(line IN LISTS changelog_lines)
  if(NOT TARNEL_CHANGELOG_VERSION AND line MATCHES "^tarnel-accounting \\(([^)]+)\\)")
    set(TARNEL_CHANGELOG_VERSION ${CMAKE_MATCH_1})
  elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month LESS 0)
      message(FATAL_ERROR "packaging/changelog: unknown month in \"${line}\"")
    endif()
    math(EXPR month "${month} + 1")
    foreach(v month day)
      string(LENGTH "${${v}}" n)
      if(n EQUAL 1)
        set(${v} "0${${v}}")
      endif()
    endforeach()
    set(TARNEL_RELEASE_DATE "${year}-${month}-${day}")
    break()
  endif()
endforeach()
if(NOT TARNEL_CHANGELOG_VERSION OR NOT TARNEL_RELEASE_DATE)
  message(FATAL_ERROR "packaging/changelog: the first entry has no version or no dated trailer line")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg_src}/changelog)

# --- Files made for the package ---------------------------------------------------------------
# Desktop entry: the packaged program is found on PATH.
set(EXEC tarnel-accounting)
set(TRYEXEC tarnel-accounting)
configure_file(${pkg_src}/tarnel-accounting.desktop.in ${pkg_out}/tarnel-accounting.desktop @ONLY)
unset(EXEC)
unset(TRYEXEC)

configure_file(${pkg_src}/tarnel-accounting.metainfo.xml.in
               ${pkg_out}/${TARNEL_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${pkg_src}/tarnel-accounting.1.in ${pkg_out}/man/tarnel-accounting.1 @ONLY)

# Copyright: ours, then the embedded font's, with the font's licence text copied from the font
# package the page was built with.
set(font_dir ${CMAKE_SOURCE_DIR}/frontend/node_modules/vazirmatn)
set(TARNEL_FONT_VERSION "version unknown")
if(EXISTS ${font_dir}/package.json)
  file(READ ${font_dir}/package.json font_manifest)
  string(JSON TARNEL_FONT_VERSION GET "${font_manifest}" version)
  set(TARNEL_FONT_VERSION "version ${TARNEL_FONT_VERSION}")
endif()
if(NOT EXISTS ${font_dir}/OFL.txt)
  message(FATAL_ERROR "${font_dir}/OFL.txt is missing: the package's copyright file needs the "
                      "font's licence (run `./dev deps`, or `cd frontend && npm ci`)")
endif()
configure_file(${pkg_src}/copyright.in ${pkg_out}/copyright.head @ONLY)
file(READ ${pkg_out}/copyright.head copyright)
file(READ ${font_dir}/OFL.txt ofl)
string(REPLACE "\r" "" ofl "${ofl}")
string(STRIP "${ofl}" ofl)
string(REPLACE "\n" "\n " ofl " ${ofl}")
# An empty line inside a field is written as " ." (a space and a full stop).
string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" ofl "${ofl}")
string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" ofl "${ofl}")  # again for runs of empty lines
file(WRITE ${pkg_out}/copyright "${copyright}${ofl}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${font_dir}/OFL.txt ${font_dir}/package.json)

# The changelog and the manual page go in compressed the way Debian asks for: gzip -9, no name
# or time stamp.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT ${pkg_out}/changelog.gz ${pkg_out}/man/tarnel-accounting.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${pkg_src}/changelog ${pkg_out}/changelog
  COMMAND ${GZIP_PROGRAM} -9nf ${pkg_out}/changelog
  COMMAND ${GZIP_PROGRAM} -9nkf ${pkg_out}/man/tarnel-accounting.1
  DEPENDS ${pkg_src}/changelog ${pkg_out}/man/tarnel-accounting.1
  COMMENT "Compressing the package's changelog and manual page"
  VERBATIM)
add_custom_target(tarnel_package_files ALL DEPENDS ${pkg_out}/changelog.gz ${pkg_out}/man/tarnel-accounting.1.gz)

# --- What the package installs ----------------------------------------------------------------
install(TARGETS tarnel-accounting RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The web process extension, where the program looks for it from its bin folder
# (src/shell/gtk/bytes_to_page.h): a private module, so not in the multiarch library folder.
install(TARGETS tarnel-page LIBRARY DESTINATION lib/tarnel-accounting/web-extensions COMPONENT program
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${pkg_out}/tarnel-accounting.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
# The window icons src/shell draws from the logo at build time.
foreach(size 256 128 64 32 24 16)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/tarnel-accounting.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()
install(FILES ${pkg_out}/${TARNEL_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
install(FILES ${pkg_out}/man/tarnel-accounting.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnel-accounting COMPONENT program)

# --- CPack ------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_PACKAGE_NAME tarnel-accounting)
set(CPACK_PACKAGE_VERSION ${TARNEL_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARNEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "Tarnel accounting maintainers")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tarnel-accounting_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies come from the binary (dpkg-shlibdeps). xdg-open opens exported
# workbooks; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

if(TARNEL_PINNED_CA)
  set(trust "the certificate authority pinned at build time and the system's")
else()
  set(trust "the system's certificate authorities")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "accounting client for a small Persian-speaking trading firm")
set(CPACK_PACKAGE_DESCRIPTION
"Desktop client for the accounting server of a small trading firm: purchase
and sales invoices, receipts, and a report of the partners' shares that can
be exported as an Excel workbook. Every screen is right-to-left Persian, every
date Jalali and every amount whole rials. The client keeps no business data of
its own; each operation is one HTTPS request to the firm's server.

This build talks to ${TARNEL_SERVER_URL}
and trusts ${trust}.")

# Read by cpack (cmake/PackageChecks.cmake): a package is made from a shipping build only.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageChecks.cmake)
set(CPACK_TARNEL_AUTOMATION ${TARNEL_AUTOMATION})
set(CPACK_TARNEL_TESTS ${TARNEL_TESTS})
set(CPACK_TARNEL_BENCH ${TARNEL_BENCH})
set(CPACK_TARNEL_SANITIZE "${TARNEL_SANITIZE}")
set(CPACK_TARNEL_CHANGELOG_VERSION ${TARNEL_CHANGELOG_VERSION})

include(CPack)
