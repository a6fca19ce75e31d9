# cmake --install puts exactly the program, its manual page, its copyright
# file, its changelog and the examples under a prefix. Expects BUILD_DIR, SOURCE_DIR,
# WORK_DIR and VERSION.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/doc_files.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(FILTER installed EXCLUDE REGEX "^share/doc/lossless-join/examples/")
list(SORT installed)
set(expected bin/lossless-join share/doc/lossless-join/changelog
             share/doc/lossless-join/copyright share/doc/lossless-join/explain.schema.json
             share/man/man1/lossless-join.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${prefix}/bin/lossless-join" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "lossless-join ${VERSION}\n")
  message(FATAL_ERROR "installed lossless-join --version: status ${status}, output '${output}'")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                "${prefix}/share/man/man1/lossless-join.1" "${SOURCE_DIR}/doc/lossless-join.1"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed manual page differs from doc/lossless-join.1")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                "${prefix}/share/doc/lossless-join/explain.schema.json"
                "${SOURCE_DIR}/doc/explain.schema.json" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed JSON Schema differs from doc/explain.schema.json")
endif()

check_examples("${prefix}/share/doc/lossless-join/examples" "${SOURCE_DIR}")
file(READ "${prefix}/share/doc/lossless-join/copyright" copyright)
check_copyright("${copyright}" "${SOURCE_DIR}/LICENSE")
file(READ "${prefix}/share/doc/lossless-join/changelog" changelog)
check_changelog("${changelog}" "${VERSION}")
file(REMOVE_RECURSE "${WORK_DIR}")
