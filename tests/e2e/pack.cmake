include(${CMAKE_CURRENT_LIST_DIR}/e2e_support.cmake)
if(TARGET glint AND TARGET pack_files)
  qpack_e2e_test(pack_e2e ${CMAKE_CURRENT_LIST_DIR}/pack_e2e.cpp DEPENDS glint pack_files)
endif()
