# The command interpreter in a real terminal: a parent of our own runs a child of our own.
add_executable(dos_e2e_parent ${CMAKE_CURRENT_LIST_DIR}/dos_parent.cpp)
target_link_libraries(dos_e2e_parent PRIVATE platform_dos)
add_executable(dos_e2e_child ${CMAKE_CURRENT_LIST_DIR}/dos_child.cpp)
target_link_libraries(dos_e2e_child PRIVATE platform)
qpack_e2e_test(dos_e2e_test ${CMAKE_CURRENT_LIST_DIR}/dos_test.cpp DEPENDS dos_e2e_parent dos_e2e_child)
target_compile_definitions(dos_e2e_test PRIVATE
  DOS_PARENT="$<TARGET_FILE:dos_e2e_parent>" DOS_CHILD="$<TARGET_FILE:dos_e2e_child>")
