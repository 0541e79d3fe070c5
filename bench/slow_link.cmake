# Key to screen through a link of 960 bytes a second (viewshell's list, libvterm at the far end).
pkg_check_modules(SLOW_LINK_VTERM REQUIRED IMPORTED_TARGET vterm)
add_executable(slow_link_bench ${CMAKE_CURRENT_LIST_DIR}/slow_link_bench.cpp)
target_link_libraries(slow_link_bench PRIVATE benchmark::benchmark PkgConfig::SLOW_LINK_VTERM util)
target_compile_definitions(slow_link_bench PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
add_dependencies(slow_link_bench viewshell glint pack_q_view_q pack_glint_dat)
