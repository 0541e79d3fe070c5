# The pack's window under a virtual X display: start to first frame, CPU while screentest
# blinks, key press to changed pixels. Needs Xvfb and xdotool at run time.
if(TARGET qpack-window AND TARGET screentest AND TARGET window_xtest)
  find_program(XVFB_EXECUTABLE Xvfb)
  find_program(XDOTOOL_EXECUTABLE xdotool)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE window_xtest)
  target_compile_definitions(window_bench PRIVATE WINDOW_PATH="$<TARGET_FILE_DIR:qpack-window>/../pack/qpack-window"
    XVFB_EXECUTABLE="$<IF:$<BOOL:${XVFB_EXECUTABLE}>,${XVFB_EXECUTABLE},>"
    XDOTOOL_EXECUTABLE="$<IF:$<BOOL:${XDOTOOL_EXECUTABLE}>,${XDOTOOL_EXECUTABLE},>")
  add_dependencies(window_bench qpack-window screentest)
endif()
