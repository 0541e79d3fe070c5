# The pack in a browser: headless Chromium driven through its DevTools protocol on a pipe,
# against the server's web front. Without Chromium the tests are skipped (exit 77).
find_program(CHROMIUM_EXECUTABLE NAMES chromium chromium-browser)
add_executable(web_host ${CMAKE_CURRENT_LIST_DIR}/web/web_host.cpp)
target_link_libraries(web_host PRIVATE serve_web window_lib)
add_library(e2e_cdp STATIC ${CMAKE_CURRENT_LIST_DIR}/web/cdp_browser.cpp)
target_compile_definitions(e2e_cdp PUBLIC
  CHROMIUM_EXECUTABLE="$<IF:$<BOOL:${CHROMIUM_EXECUTABLE}>,${CHROMIUM_EXECUTABLE},>")
qpack_e2e_test(web_e2e ${CMAKE_CURRENT_LIST_DIR}/web/web_e2e.cpp LIBS e2e_cdp window_reference
  DEPENDS web_host screentest groupapp SKIP_RETURN_CODE 77)
target_compile_definitions(web_e2e PRIVATE QPACK_VGA_FONT="${QPACK_VGA_FONT}"
  WEB_HOST="$<TARGET_FILE:web_host>")
