# The pack in a browser: headless Chromium driven through its DevTools protocol on a pipe,
# against qpack-serve's page. Without Chromium the tests are skipped (exit 77).
find_program(CHROMIUM_EXECUTABLE NAMES chromium chromium-browser)
find_package(nlohmann_json REQUIRED)
add_library(e2e_cdp STATIC ${CMAKE_CURRENT_LIST_DIR}/web/cdp_browser.cpp)
target_link_libraries(e2e_cdp PUBLIC nlohmann_json::nlohmann_json)
target_compile_definitions(e2e_cdp PUBLIC
  CHROMIUM_EXECUTABLE="$<IF:$<BOOL:${CHROMIUM_EXECUTABLE}>,${CHROMIUM_EXECUTABLE},>")
qpack_e2e_test(web_e2e ${CMAKE_CURRENT_LIST_DIR}/web/web_e2e.cpp LIBS e2e_cdp vga_reference serve_inbox
  DEPENDS qpack-serve screentest groupapp SKIP_RETURN_CODE 77)
target_compile_definitions(web_e2e PRIVATE QPACK_VGA_FONT="${QPACK_VGA_FONT}"
  QPACK_SERVE="$<TARGET_FILE:qpack-serve>")
