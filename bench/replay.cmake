# Bytes per changed visible cell on the programs' own output, replayed through libvterm,
# beside ncurses drawing the same frames; full-repaint bytes after a resize.
pkg_check_modules(REPLAY_VTERM IMPORTED_TARGET vterm)
pkg_check_modules(REPLAY_NCURSES IMPORTED_TARGET ncursesw)
if(benchmark_FOUND AND REPLAY_VTERM_FOUND AND REPLAY_NCURSES_FOUND AND TARGET groupapp AND TARGET viewshell
   AND TARGET screentest)
  add_executable(replay_bench ${CMAKE_CURRENT_LIST_DIR}/replay_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/screen_replay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ncurses_frames.cpp)
  target_link_libraries(replay_bench PRIVATE platform_terminal benchmark::benchmark util PkgConfig::REPLAY_VTERM
    PkgConfig::REPLAY_NCURSES)
  target_compile_definitions(replay_bench PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
  add_dependencies(replay_bench groupapp viewshell screentest pack_q_app_q pack_q_view_q)
endif()
