qpack_e2e_test(glint_e2e ${CMAKE_CURRENT_LIST_DIR}/glint_e2e.cpp DEPENDS glint)
