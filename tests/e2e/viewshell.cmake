qpack_e2e_test(viewshell_e2e ${CMAKE_CURRENT_LIST_DIR}/viewshell_e2e.cpp LIBS testkit platform_process
  DEPENDS viewshell picview glint packtool pack_q_view_q pack_q_scroll_q pack_q_vga_q)
target_compile_definitions(viewshell_e2e PRIVATE PACKTOOL="$<TARGET_FILE:packtool>")
