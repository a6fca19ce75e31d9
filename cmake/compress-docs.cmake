# Run by CPack on its staging directory before it builds a package: compresses
# every manual page and the changelog there with gzip, as Debian ships them,
# and adds the package's lintian overrides (which `cmake --install` has no
# use for).
# gzip -n leaves the file's name and time out of the header, so the same
# text always gives the same bytes.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS files)
  if(path MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$" OR path MATCHES "/share/doc/[^/]+/changelog$")
    execute_process(COMMAND gzip -9 -n -f "${path}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${path} failed: ${status}")
    endif()
  endif()
endforeach()

# CPACK_TEMPORARY_DIRECTORY holds the package's root.
file(GLOB program_dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*/bin")
foreach(bin IN LISTS program_dirs)
  get_filename_component(prefix "${bin}" DIRECTORY)
  file(COPY "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides"
       DESTINATION "${prefix}/share/lintian/overrides")
  file(RENAME "${prefix}/share/lintian/overrides/lintian-overrides"
       "${prefix}/share/lintian/overrides/lossless-join")
endforeach()
