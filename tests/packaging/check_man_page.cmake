# The manual page renders without any of groff's warnings (man --warnings=w,
# a superset of man --warnings), in an ASCII and in a UTF-8 locale, and names
# the project's version; groff -ww renders it silently too. Expects PAGE and
# VERSION. Prints SKIPPED where there is no man.
cmake_minimum_required(VERSION 3.16)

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
  if(NOT text MATCHES "DIAGNOSTICS")
    message(FATAL_ERROR "man rendered no DIAGNOSTICS section (LC_ALL=${locale})")
  endif()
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
