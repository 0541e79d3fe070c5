# qpack-serve with real clients: OpenSSH's ssh and a telnet client in tmux, a server of the
# test's own on loopback ports it picks.
qpack_e2e_test(serve_e2e ${CMAKE_CURRENT_LIST_DIR}/serve_e2e.cpp LIBS serve_inbox
  DEPENDS qpack-serve viewshell groupapp pack_q_app_q pack_q_app_snd SKIP_RETURN_CODE 77)
target_compile_definitions(serve_e2e PRIVATE QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>")
qpack_e2e_test(serve_limits_e2e ${CMAKE_CURRENT_LIST_DIR}/serve_limits_e2e.cpp
  DEPENDS qpack-serve viewshell groupapp pack_q_app_q pack_q_app_snd SKIP_RETURN_CODE 77)
target_compile_definitions(serve_limits_e2e PRIVATE QPACK_SERVE_BIN="$<TARGET_FILE:qpack-serve>")
