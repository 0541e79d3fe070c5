# qpack-serve under load: many visitors at once on loopback through a client of our own.
add_executable(serve_load ${CMAKE_CURRENT_LIST_DIR}/serve_load.cpp)
target_link_libraries(serve_load PRIVATE serve_net)
target_compile_definitions(serve_load PRIVATE QPACK_PACK_DIR="${PACK_DIR}" QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>")
add_dependencies(serve_load qpack-serve viewshell glint pack_q_view_q pack_glint_dat)
