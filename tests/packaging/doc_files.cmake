# Checks of the files in share/doc/lossless-join, for the install and the
# package tests.

# TEXT is a copyright file in Debian's machine-readable format that gives the
# whole package the MIT (Expat) licence with the text of LICENSE_FILE.
function(check_copyright text licence_file)
  set(format "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(FIND "${text}" "${format}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the copyright file does not begin with\n${format}but with:\n${text}")
  endif()
  # Paragraphs are separated by one empty line; the first is the header.
  string(REGEX MATCHALL "(^|\n\n)[^\n]+(\n[^\n]+)*" paragraphs "${text}")
  list(LENGTH paragraphs count)
  if(NOT count EQUAL 2 OR NOT text MATCHES "[^\n]\n$")
    message(FATAL_ERROR "the copyright file is not a header and one Files paragraph, "
                        "each ended by one line end:\n${text}")
  endif()
  list(GET paragraphs 0 header)
  foreach(field "Upstream-Name: lossless-join" "Source: [^\n]+")
    if(NOT header MATCHES "\n${field}(\n|$)")
      message(FATAL_ERROR "the copyright header lacks '${field}':\n${header}")
    endif()
  endforeach()

  list(GET paragraphs 1 files)
  set(fields "\n\nFiles: \\*\nCopyright: 2026 the lossless-join maintainers\nLicense: Expat\n")
  if(NOT files MATCHES "^${fields}(.*)$")
    message(FATAL_ERROR "the Files paragraph does not begin with the fields"
                        "${fields}but reads:${files}")
  endif()
  # The licence text: every line begins with a space, and " ." stands for an
  # empty line.
  set(body "\n${CMAKE_MATCH_1}\n")
  string(REGEX MATCH "\n[^ \n][^\n]*" unindented "${body}")
  if(NOT unindented STREQUAL "")
    message(FATAL_ERROR "a licence line does not begin with a space:${unindented}")
  endif()
  # Twice: a match takes the line end that a next " ." line would begin with.
  string(REGEX REPLACE "\n \\.\n" "\n\n" body "${body}")
  string(REGEX REPLACE "\n \\.\n" "\n\n" body "${body}")
  string(REPLACE "\n " "\n" body "${body}")
  string(STRIP "${body}" body)

  file(READ "${licence_file}" licence)
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
  string(STRIP "${licence}" licence)
  if(NOT body STREQUAL licence)
    message(FATAL_ERROR "the licence in the copyright file:\n${body}\n"
                        "differs from the text of ${licence_file}:\n${licence}")
  endif()
endfunction()

# TEXT is a Debian changelog whose latest entry is for VERSION.
function(check_changelog text version)
  string(REPLACE "." "\\." version_pattern "${version}")
  set(heading "^lossless-join \\(${version_pattern}\\) [a-z][a-z-]*; urgency=[a-z]+\n\n  \\* ")
  if(NOT text MATCHES "${heading}")
    message(FATAL_ERROR "the changelog does not begin with an entry for ${version}:\n${text}")
  endif()
  # The entry ends with its trailer: maintainer, two spaces, RFC 5322 date.
  set(day "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3]?[0-9] [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]")
  set(trailer "\n -- [^<>\n]+ <[^<>@ \n]+@[^<>@ \n]+>  ${day} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9][0-9][0-9][0-9]\n")
  if(NOT text MATCHES "${trailer}")
    message(FATAL_ERROR "the changelog's first entry has no ' -- name <address>  date' line:\n${text}")
  endif()
endfunction()

# DIR holds the examples of SOURCE_DIR/examples, each input NAME.txt and its
# report NAME.report, byte for byte, and nothing else.
function(check_examples dir source_dir)
  file(GLOB expected RELATIVE "${source_dir}/examples" "${source_dir}/examples/*.txt"
       "${source_dir}/examples/*.report")
  file(GLOB found RELATIVE "${dir}" "${dir}/*")
  list(SORT expected)
  list(SORT found)
  if(expected STREQUAL "" OR NOT found STREQUAL expected)
    message(FATAL_ERROR "examples in ${dir}: ${found}\nexpected: ${expected}")
  endif()
  foreach(name IN LISTS expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${dir}/${name}"
                            "${source_dir}/examples/${name}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the installed example ${name} differs from examples/${name}")
    endif()
  endforeach()
endfunction()
