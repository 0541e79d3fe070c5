# The window of the pack under a virtual X display (Xvfb), keys typed with xdotool. Without
# them the tests are skipped (exit 77), not failed.
if(TARGET qpack-window AND TARGET screentest)
  find_program(XVFB_EXECUTABLE Xvfb)
  find_program(XDOTOOL_EXECUTABLE xdotool)
  find_package(PNG REQUIRED)
  if(TARGET window_xtest)
    add_executable(window_e2e ${CMAKE_CURRENT_LIST_DIR}/window_e2e.cpp)
    target_link_libraries(window_e2e PRIVATE window_reference window_xtest PNG::PNG GTest::gtest GTest::gtest_main)
    target_compile_definitions(window_e2e PRIVATE QPACK_PACK_DIR="${PACK_DIR}"
      QPACK_VGA_FONT="${QPACK_VGA_FONT}"
      XVFB_EXECUTABLE="$<IF:$<BOOL:${XVFB_EXECUTABLE}>,${XVFB_EXECUTABLE},>"
      XDOTOOL_EXECUTABLE="$<IF:$<BOOL:${XDOTOOL_EXECUTABLE}>,${XDOTOOL_EXECUTABLE},>")
    add_dependencies(window_e2e qpack-window screentest)
    gtest_discover_tests(window_e2e DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)
  endif()
endif()
