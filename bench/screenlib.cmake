# The screen library's drawing costs: full-screen blocks, rows of text, windows, console text.
add_executable(screenlib_bench ${CMAKE_CURRENT_LIST_DIR}/screenlib_bench.cpp)
target_link_libraries(screenlib_bench PRIVATE screenlib testkit_harness benchmark::benchmark)
