# CPU time of the viewer shell while its browse loop waits for a key with the shine running
# (in this process, and as a whole process on a pseudo-terminal), and its start-up time.
add_executable(viewshell_bench ${CMAKE_CURRENT_LIST_DIR}/viewshell_bench.cpp)
target_link_libraries(viewshell_bench PRIVATE viewshell_lib platform_harness platform_terminal benchmark::benchmark util)
target_compile_definitions(viewshell_bench PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
add_dependencies(viewshell_bench viewshell glint pack_q_view_q pack_glint_dat)

# viewshell's list build at its first and second start in directories of 500 to 50000 files,
# and its start as a whole process in 50000 files.
add_executable(viewshell_start_bench ${CMAKE_CURRENT_LIST_DIR}/viewshell_start_bench.cpp)
target_link_libraries(viewshell_start_bench PRIVATE viewshell_lib platform_harness benchmark::benchmark util)
target_compile_definitions(viewshell_start_bench PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
add_dependencies(viewshell_start_bench viewshell pack_q_view_q)
