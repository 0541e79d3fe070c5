qpack_e2e_test(pack_e2e ${CMAKE_CURRENT_LIST_DIR}/pack_e2e.cpp DEPENDS glint pack_files)
