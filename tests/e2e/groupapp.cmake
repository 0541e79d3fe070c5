# groupapp in a real terminal: a visitor's run, the music through the WAV output, and the
# error stop. Each test runs in a directory of its own holding the program and its data.
qpack_e2e_test(groupapp_e2e ${CMAKE_CURRENT_LIST_DIR}/groupapp_e2e.cpp
  DEPENDS groupapp pack_q_app_q pack_q_app_snd)
