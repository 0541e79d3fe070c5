# Several servers, one inbox: PostgreSQL, two qpack-serve instances and HAProxy, all on loopback.
add_library(e2e_serve_cluster STATIC ${CMAKE_CURRENT_LIST_DIR}/serve_cluster_support.cpp)
target_link_libraries(e2e_serve_cluster PUBLIC e2e_telnet_visitor)
qpack_e2e_test(serve_cluster_e2e ${CMAKE_CURRENT_LIST_DIR}/serve_cluster_e2e.cpp
  LIBS e2e_serve_cluster serve_postgres_inbox testkit_postgres DEPENDS qpack-serve groupapp
  SKIP_RETURN_CODE 77)
target_compile_definitions(serve_cluster_e2e PRIVATE QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>")
