# Tests of what gets installed and shipped: cmake --install, the Debian
# package and the manual page. Each works in its own folder of the build tree.
set(packaging_work "${CMAKE_CURRENT_BINARY_DIR}/packaging")

add_test(NAME packaging.install
         COMMAND "${CMAKE_COMMAND}" -D "BUILD_DIR=${PROJECT_BINARY_DIR}"
                 -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}" -D "WORK_DIR=${packaging_work}/install"
                 -D "VERSION=${PROJECT_VERSION}"
                 -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_install.cmake")

add_test(NAME packaging.deb
         COMMAND "${CMAKE_COMMAND}" -D "BUILD_DIR=${PROJECT_BINARY_DIR}"
                 -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}" -D "WORK_DIR=${packaging_work}/deb"
                 -D "VERSION=${PROJECT_VERSION}"
                 -D "CPACK_COMMAND=${CMAKE_CPACK_COMMAND}"
                 -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_deb.cmake")

add_test(NAME packaging.man_page
         COMMAND "${CMAKE_COMMAND}" -D "PAGE=${PROJECT_SOURCE_DIR}/doc/lossless-join.1"
                 -D "VERSION=${PROJECT_VERSION}"
                 -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_man_page.cmake")

set_tests_properties(packaging.deb packaging.man_page PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
# cpack builds the preinstall target in the build tree; keep it apart from
# the install test's reading of that tree.
set_tests_properties(packaging.install packaging.deb PROPERTIES RESOURCE_LOCK build_tree)
