# cpack -G DEB makes a package of exactly the program, its compressed manual
# page, its copyright file, its compressed changelog, the examples and its
# lintian overrides, with its control
# fields filled in and a dependency on every package whose shared libraries
# the program loads. Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, VERSION and
# CPACK_COMMAND. Prints SKIPPED where there is no dpkg-deb.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/doc_files.cmake")

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
find_program(LDD ldd)
if(NOT DPKG_DEB OR NOT DPKG OR NOT LDD)
  message("SKIPPED: dpkg-deb, dpkg or ldd not found")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CPACK_COMMAND}" -G DEB -B "${WORK_DIR}"
                        --config "${BUILD_DIR}/CPackConfig.cmake"
                WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${status}):\n${output}")
endif()
file(GLOB debs "${WORK_DIR}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${debs}")
endif()
set(deb "${debs}")

# Contents: the files with their modes; directories may be any.
execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" RESULT_VARIABLE status OUTPUT_VARIABLE listing)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed (${status})")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(files "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^d")
    string(REGEX REPLACE "^([^ ]+) .* \\./(.*)$" "\\1 \\2" entry "${line}")
    list(APPEND files "${entry}")
  endif()
endforeach()
list(FILTER files EXCLUDE REGEX "^-rw-r--r-- usr/share/doc/lossless-join/examples/[^/]+$")
list(SORT files)
# CPack compresses the manual page and the changelog from CMake 3.19 on,
# with the same CMake that runs this script.
set(page usr/share/man/man1/lossless-join.1)
set(changelog usr/share/doc/lossless-join/changelog)
if(NOT CMAKE_VERSION VERSION_LESS 3.19)
  set(page ${page}.gz)
  set(changelog ${changelog}.gz)
endif()
set(expected "-rwxr-xr-x usr/bin/lossless-join" "-rw-r--r-- ${page}" "-rw-r--r-- ${changelog}"
             "-rw-r--r-- usr/share/doc/lossless-join/copyright"
             "-rw-r--r-- usr/share/doc/lossless-join/explain.schema.json"
             "-rw-r--r-- usr/share/lintian/overrides/lossless-join")
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package files:\n${listing}\nexpected: ${expected}")
endif()

# Control fields.
foreach(field Package Version Architecture Maintainer Description Depends Section)
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(control_${field} "${value}")
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field} field")
  endif()
endforeach()
if(NOT control_Package STREQUAL "lossless-join")
  message(FATAL_ERROR "Package: ${control_Package}")
endif()
if(NOT control_Version STREQUAL VERSION)
  message(FATAL_ERROR "Version: ${control_Version}, expected ${VERSION}")
endif()
if(NOT control_Maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "Maintainer is not 'Name <address>': ${control_Maintainer}")
endif()

# Dependencies: every shared library the packaged program loads belongs to
# a package named in Depends.
set(root "${WORK_DIR}/root")
execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${root}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${status})")
endif()
execute_process(COMMAND "${root}/usr/bin/lossless-join" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "lossless-join ${VERSION}\n")
  message(FATAL_ERROR "packaged lossless-join --version: status ${status}, output '${output}'")
endif()

# The documents: the copyright file as such, the compressed files by gzip -9n
# (the magic 1f 8b, deflate 08, no flags 00, time 00 00 00 00, best
# compression 02), so that the same text gives the same bytes.
file(READ "${root}/usr/share/doc/lossless-join/copyright" copyright)
check_copyright("${copyright}" "${SOURCE_DIR}/LICENSE")
foreach(document IN ITEMS page changelog)
  set(path "${root}/${${document}}")
  if(path MATCHES "\\.gz$")
    file(READ "${path}" header LIMIT 9 HEX)
    if(NOT header STREQUAL "1f8b08000000000002")
      message(FATAL_ERROR "${${document}} does not begin as gzip -9n output: ${header}")
    endif()
    execute_process(COMMAND gzip -dc "${path}" RESULT_VARIABLE status OUTPUT_VARIABLE text)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip -dc ${${document}} failed (${status})")
    endif()
  else()
    file(READ "${path}" text)
  endif()
  set(${document}_text "${text}")
endforeach()
file(READ "${SOURCE_DIR}/doc/lossless-join.1" source_page)
if(NOT page_text STREQUAL source_page)
  message(FATAL_ERROR "the packaged manual page differs from doc/lossless-join.1")
endif()
check_changelog("${changelog_text}" "${VERSION}")
check_examples("${root}/usr/share/doc/lossless-join/examples" "${SOURCE_DIR}")

execute_process(COMMAND "${LDD}" "${root}/usr/bin/lossless-join" OUTPUT_VARIABLE libraries)
string(REGEX MATCHALL "=> (/[^ ]+)" paths "${libraries}")
string(REGEX REPLACE "[ ,]*\\([^)]*\\)" "" depends "${control_Depends}")
string(REGEX REPLACE "[ ]*,[ ]*" ";" depends "${depends}")
foreach(match IN LISTS paths)
  string(REGEX REPLACE "^=> " "" path "${match}")
  # A merged /usr lets one file go by two names; dpkg knows only one.
  if(path MATCHES "^/usr(/.*)$")
    set(other "${CMAKE_MATCH_1}")
  else()
    set(other "/usr${path}")
  endif()
  execute_process(COMMAND "${DPKG}" -S "${path}" RESULT_VARIABLE status OUTPUT_VARIABLE owner
                  ERROR_QUIET)
  if(NOT status EQUAL 0)
    execute_process(COMMAND "${DPKG}" -S "${other}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE owner ERROR_QUIET)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${path}, loaded by the program, belongs to no installed package")
  endif()
  string(REGEX REPLACE "[:,].*" "" owner "${owner}")
  string(STRIP "${owner}" owner)
  if(NOT owner IN_LIST depends)
    message(FATAL_ERROR "Depends: ${control_Depends}\nlacks ${owner}, the package of ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
