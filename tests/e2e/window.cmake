# The window of the pack under a virtual X display (Xvfb), keys typed with xdotool. Without
# them the tests are skipped (exit 77), not failed.
find_program(XVFB_EXECUTABLE Xvfb)
find_program(XDOTOOL_EXECUTABLE xdotool)
find_package(PNG REQUIRED)
qpack_e2e_test(window_e2e ${CMAKE_CURRENT_LIST_DIR}/window_e2e.cpp LIBS vga_reference window_xtest PNG::PNG
  DEPENDS qpack-window screentest SKIP_RETURN_CODE 77)
target_compile_definitions(window_e2e PRIVATE
  QPACK_VGA_TTF="${QPACK_VGA_TTF}" QPACK_VGA_TTF_8X8="${QPACK_VGA_TTF_8X8}"
  XVFB_EXECUTABLE="$<IF:$<BOOL:${XVFB_EXECUTABLE}>,${XVFB_EXECUTABLE},>"
  XDOTOOL_EXECUTABLE="$<IF:$<BOOL:${XDOTOOL_EXECUTABLE}>,${XDOTOOL_EXECUTABLE},>")
