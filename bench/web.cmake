# The pack in a browser: page load to first frame in headless Chromium, 200 visitors speaking
# the page's WebSocket protocol, bytes on the wire against the terminal stream.
add_executable(web_bench ${CMAKE_CURRENT_LIST_DIR}/web_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/web_visitor.cpp)
# serve_web brings libwebsockets.
target_link_libraries(web_bench PRIVATE web_testkit window_lib serve_web)
add_dependencies(web_bench qpack-serve screentest groupapp viewshell)
