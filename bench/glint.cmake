# glint: render throughput, start to first frame on a pseudo-terminal beside Debian's
# ansilove (PNG output of the same file), and the peak memory of a view.
find_program(ANSILOVE_EXECUTABLE ansilove)
add_executable(glint_bench ${CMAKE_CURRENT_LIST_DIR}/glint_bench.cpp)
target_link_libraries(glint_bench PRIVATE glint_lib benchmark::benchmark util)
target_compile_definitions(glint_bench PRIVATE GLINT_PATH="$<TARGET_FILE:glint>"
  ANSILOVE_PATH="${ANSILOVE_EXECUTABLE}")
add_dependencies(glint_bench glint)
