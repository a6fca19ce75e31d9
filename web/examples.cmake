# page_examples_json(FOLDER VAR): sets VAR to a JSON array of the bundled
# examples, [{"name": "order", "text": "..."}, ...], one per FOLDER/*.txt in
# name order, written so that it can stand inside an HTML <script> element
# ("<" escaped as \u003c). The examples are ASCII text; any other byte is
# refused, since it could not pass through the page's text unchanged.
function(page_examples_json folder var)
  file(GLOB inputs CONFIGURE_DEPENDS "${folder}/*.txt")
  list(SORT inputs)
  set(joined "")
  foreach(input ${inputs})
    get_filename_component(name "${input}" NAME_WE)
    file(READ "${input}" text)
    if(NOT text MATCHES "^[\t\n\r -~]*$")
      message(FATAL_ERROR "${input}: only printable ASCII, tabs and line ends can be bundled")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "<" "\\u003c" text "${text}")
    if(joined)
      string(APPEND joined ",\n")
    endif()
    string(APPEND joined "{\"name\": \"${name}\", \"text\": \"${text}\"}")
  endforeach()
  set(${var} "[${joined}]" PARENT_SCOPE)
endfunction()
