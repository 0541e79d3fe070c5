# 200 visitors through HAProxy over two qpack-serve instances against one instance alone, and
# the inbox's writes per second on SQLite and PostgreSQL.
add_executable(serve_cluster_bench ${CMAKE_CURRENT_LIST_DIR}/serve_cluster_bench.cpp)
target_link_libraries(serve_cluster_bench PRIVATE e2e_serve_cluster serve_postgres_inbox serve_inbox_spool
  serve_inbox testkit_postgres benchmark::benchmark)
target_compile_definitions(serve_cluster_bench PRIVATE
  QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>" QPACK_PACK_DIR="${PACK_DIR}")
add_dependencies(serve_cluster_bench qpack-serve viewshell)
