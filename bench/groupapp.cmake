# groupapp on a pseudo-terminal: waiting in its main menu (CPU share of one core while the
# corner animations run, bytes per second to the terminal, memory, libraries), and its
# start-up time beside glint's.
add_executable(groupapp_bench ${CMAKE_CURRENT_LIST_DIR}/groupapp_bench.cpp)
target_link_libraries(groupapp_bench PRIVATE benchmark::benchmark util)
target_compile_definitions(groupapp_bench PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
add_dependencies(groupapp_bench groupapp glint pack_q_app_q pack_glint_dat)
