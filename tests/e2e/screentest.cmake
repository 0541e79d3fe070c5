qpack_e2e_test(screentest_e2e ${CMAKE_CURRENT_LIST_DIR}/screentest_e2e.cpp
  LIBS platform_terminal DEPENDS screentest)
