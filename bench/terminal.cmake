# The terminal presenter: bytes per changed cell of an animation (and a full repaint), a
# one-row scroll against a repaint, CPU while waiting for a key with the animation running.
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE platform benchmark::benchmark util)
