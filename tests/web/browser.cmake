# The web page's test in a real browser (run_browser_test.sh): it builds the
# page with Emscripten first, and it reports itself skipped when the
# browser's tools are missing. A build for other checks (the sanitizers')
# leaves it out with -DLOSSLESS_JOIN_BROWSER_TEST=OFF: it tests no native
# code.
option(LOSSLESS_JOIN_BROWSER_TEST "Test the web page in headless Chromium" ON)
if(NOT LOSSLESS_JOIN_BROWSER_TEST)
  return()
endif()
add_test(NAME web.browser
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/web/run_browser_test.sh"
                 "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}" "$<TARGET_FILE:lossless-join>")
set_tests_properties(web.browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
