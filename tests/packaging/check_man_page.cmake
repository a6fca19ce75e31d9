# The manual page renders without any of groff's warnings (man --warnings=w,
# a superset of man --warnings), in an ASCII and in a UTF-8 locale, and names
# the project's version; groff -ww renders it silently too. Both renderings
# have every section a reader looks for and spell the verdict right wherever
# it appears. Expects PAGE and VERSION. Prints SKIPPED where there is no man.
cmake_minimum_required(VERSION 3.16)

# The string of the given bytes, each two hex digits.
function(bytes out)
  set(text "")
  foreach(byte IN LISTS ARGN)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} char)
    string(APPEND text "${char}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# "veszteségmentes" as each locale renders it: the e-acute in UTF-8, and a
# plain e where the device has no e-acute.
bytes(verdict_C 76 65 73 7a 74 65 73 65 67 6d 65 6e 74 65 73)
bytes(verdict_C.UTF-8 76 65 73 7a 74 65 73 c3 a9 67 6d 65 6e 74 65 73)
set(sections NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FORMAT" REPORT ENCODINGS "EXIT STATUS"
             DIAGNOSTICS FILES EXAMPLES BUGS "SEE ALSO")

file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"lossless-join ${VERSION}\"")
  message(FATAL_ERROR "the .TH line does not name version ${VERSION}: ${title}")
endif()

find_program(MAN man)
if(NOT MAN)
  message("SKIPPED: man not found")
  return()
endif()
foreach(locale C C.UTF-8)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=${locale} MANWIDTH=80
                          "${MAN}" --warnings=w -l "${PAGE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man --warnings=w -l (LC_ALL=${locale}) exited ${status}:\n${warnings}")
  endif()
  foreach(section IN LISTS sections)
    if(NOT text MATCHES "\n${section}\n")
      message(FATAL_ERROR "man rendered no ${section} section (LC_ALL=${locale})")
    endif()
  endforeach()
  # Every word that starts like the verdict is the verdict, whole: the
  # page names it in REPORT, ENCODINGS and EXAMPLES.
  string(REGEX MATCHALL "veszt[^ \n]*" words "${text}")
  list(LENGTH words count)
  if(count LESS 3)
    message(FATAL_ERROR "the verdict appears ${count} times (LC_ALL=${locale})")
  endif()
  foreach(word IN LISTS words)
    if(NOT word MATCHES "^${verdict_${locale}}[,.]?$")
      message(FATAL_ERROR "misspelt verdict '${word}' (LC_ALL=${locale})")
    endif()
  endforeach()
endforeach()

# groff on its own, without man's per-device setup, for the devices a
# terminal uses.
find_program(GROFF groff)
if(NOT GROFF)
  return()
endif()
foreach(device ascii utf8)
  execute_process(COMMAND "${GROFF}" -man -ww -z -T${device} "${PAGE}"
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -man -ww -T${device} exited ${status}:\n${warnings}")
  endif()
endforeach()
