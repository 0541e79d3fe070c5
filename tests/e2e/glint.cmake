include(${CMAKE_CURRENT_LIST_DIR}/e2e_support.cmake)
if(TARGET glint)
  qpack_e2e_test(glint_e2e ${CMAKE_CURRENT_LIST_DIR}/glint_e2e.cpp DEPENDS glint)
endif()
