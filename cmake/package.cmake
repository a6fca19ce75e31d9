# Packaging: `cpack -G DEB` in the build folder makes a Debian package of the
# program, its manual page, its copyright file and its changelog.
set(LOSSLESS_JOIN_MAINTAINER "lossless-join maintainers <maintainers@users.noreply.c-seed-8c31a1e2.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(LOSSLESS_JOIN_SOURCE "the lossless-join source tree this package was built from"
    CACHE STRING "Where the sources came from, for the Source field of the copyright file")

# The documents Debian wants in /usr/share/doc/PACKAGE, installed by
# `cmake --install` too: the copyright file, in Debian's machine-readable
# format with the licence from LICENSE, and the changelog (cmake/debian),
# which names the version of every release. The package has the changelog
# compressed, like the manual page.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence")
endif()
set(LOSSLESS_JOIN_COPYRIGHT "${CMAKE_MATCH_1}")
# A continuation line of the License field begins with a space; an empty
# line of the text becomes " .".
string(STRIP "${CMAKE_MATCH_2}" licence)
string(REGEX REPLACE "\n" "\n " licence " ${licence}")
# Twice: a match takes the line end that a next empty line would begin with.
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
set(LOSSLESS_JOIN_LICENSE_TEXT "${licence}")
unset(licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in
               ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The examples the manual page points to, each input beside its report, where
# Debian's dh_installexamples puts them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.txt" PATTERN "*.report")

if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME lossless-join)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LOSSLESS_JOIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "decide whether a decomposition of a relation is lossless")
set(CPACK_PACKAGE_DESCRIPTION
    "lossless-join reads the schemas of a decomposition of a relation and a set
of functional dependencies, decides by the tableau test (the chase) whether
the decomposition has the lossless-join property, and writes a report: a copy
of the input followed by the verdict in Hungarian.")
set(CPACK_STRIP_FILES ON)
# cpack --config CPackSourceConfig.cmake: the sources without build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/fuzz/findings/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOSSLESS_JOIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the library dependencies of the
# binary as built. Without it, name the ones a build with the toolchain of
# Debian 12 needs.
find_program(LOSSLESS_JOIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LOSSLESS_JOIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()

# Debian ships manual pages and changelogs compressed; `cmake --install`
# leaves them as they are.
if(NOT CMAKE_VERSION VERSION_LESS 3.19)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-docs.cmake)
endif()

include(CPack)
