# Start-up of the terminal presenter: the time to the first frame with the capability
# queries, on a pseudo-terminal that never answers them and on one that does.
add_executable(term_startup_bench ${CMAKE_CURRENT_LIST_DIR}/term_startup_bench.cpp)
target_link_libraries(term_startup_bench PRIVATE platform_terminal benchmark::benchmark util)
