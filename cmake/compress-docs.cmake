# Run by CPack on its staging directory before it builds a package: compresses
# every manual page and the changelog there with gzip, as Debian ships them.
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
