# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
# Each installed document is made in the build tree from one source: the
# manual page from man/Framsel.1.in, the changelog from packaging/changelog,
# the copyright file from LICENSE. gzip -9n leaves the name and time out of
# the header, so two builds of one commit give the same bytes.
include(GNUInstallDirs)

set(FRAMSEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/framsel)
set(framsel_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

# The changelog's newest entry must be the release being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog framsel_changelog_head LIMIT_COUNT 1)
if(NOT framsel_changelog_head MATCHES "^framsel \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry's heading line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL FRAMSEL_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is for ${CMAKE_MATCH_1}, "
                      "the project is at ${FRAMSEL_VERSION}: add an entry for it")
endif()

configure_file(${PROJECT_SOURCE_DIR}/man/Framsel.1.in ${framsel_pkg_dir}/Framsel.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${framsel_pkg_dir}/changelog COPYONLY)

# The machine-readable copyright file carries LICENSE's copyright holder and
# its permission text, every line indented by one space and a blank line
# written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE framsel_license)
if(NOT framsel_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence text")
endif()
set(FRAMSEL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" framsel_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" framsel_license_text "${framsel_license_text}")
string(REPLACE "\n" "\n " FRAMSEL_LICENSE_TEXT " ${framsel_license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${framsel_pkg_dir}/copyright @ONLY)

foreach(doc Framsel.1 changelog)
  add_custom_command(OUTPUT ${framsel_pkg_dir}/${doc}.gz
                     COMMAND gzip -9nkf ${doc}
                     DEPENDS ${framsel_pkg_dir}/${doc}
                     WORKING_DIRECTORY ${framsel_pkg_dir}
                     VERBATIM)
endforeach()
add_custom_target(framsel_docs ALL
                  DEPENDS ${framsel_pkg_dir}/Framsel.1.gz ${framsel_pkg_dir}/changelog.gz)

# Folders are made 0755 whatever the umask, in the install tree and in the
# package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS Framsel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${framsel_pkg_dir}/Framsel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${framsel_pkg_dir}/changelog.gz ${framsel_pkg_dir}/copyright
        DESTINATION ${FRAMSEL_DOC_DIR})

# cpack -G DEB: a Debian package whose dependencies dpkg-shlibdeps reads off
# the binary (the libjpeg runtime and the C and C++ runtimes).
set(CPACK_PACKAGE_NAME framsel)
set(CPACK_PACKAGE_VENDOR "the Framsel authors")
set(CPACK_PACKAGE_CONTACT "the Framsel authors <framsel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a rectangle out of a raster image and save it")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${FRAMSEL_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://framsel.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# File times in the package: SOURCE_DATE_EPOCH, by default the last commit's.
set(CPACK_FRAMSEL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
include(CPack)

if(WIN32)
  include(${PROJECT_SOURCE_DIR}/packaging/windows_zip.cmake)
endif()
