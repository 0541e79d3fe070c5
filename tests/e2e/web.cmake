# The pack in a browser: headless Chromium driven through its DevTools protocol on a pipe,
# against qpack-serve's page. Without Chromium the tests are skipped (exit 77).
find_program(CHROMIUM_EXECUTABLE NAMES chromium chromium-browser)
find_package(nlohmann_json REQUIRED)
# The browser and the server as the tests and the benchmarks start them.
add_library(web_testkit STATIC ${CMAKE_CURRENT_LIST_DIR}/web/cdp_browser.cpp ${CMAKE_CURRENT_LIST_DIR}/web/serve_process.cpp)
target_link_libraries(web_testkit PUBLIC nlohmann_json::nlohmann_json)
target_compile_definitions(web_testkit PUBLIC
  CHROMIUM_EXECUTABLE="$<IF:$<BOOL:${CHROMIUM_EXECUTABLE}>,${CHROMIUM_EXECUTABLE},>"
  QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>" QPACK_PACK_DIR="${PACK_DIR}")
qpack_e2e_test(web_e2e ${CMAKE_CURRENT_LIST_DIR}/web/web_e2e.cpp LIBS web_testkit vga_reference serve_inbox
  DEPENDS qpack-serve screentest groupapp SKIP_RETURN_CODE 77)
target_compile_definitions(web_e2e PRIVATE QPACK_VGA_TTF="${QPACK_VGA_TTF}")
