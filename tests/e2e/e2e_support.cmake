# Support for end-to-end tests: the tmux session library every program's e2e tests use.
find_program(TMUX_EXECUTABLE tmux REQUIRED)
add_library(e2e_tmux STATIC ${CMAKE_CURRENT_LIST_DIR}/tmux_session.cpp)
target_compile_definitions(e2e_tmux PRIVATE TMUX_EXECUTABLE="${TMUX_EXECUTABLE}")

# qpack_e2e_test(name sources... LIBS libs... DEPENDS targets... [SKIP_RETURN_CODE n]): a
# gtest binary of e2e tests (label e2e), run from the pack directory's parent with
# QPACK_PACK_DIR pointing at the pack; a test that exits with n is skipped.
function(qpack_e2e_test name)
  cmake_parse_arguments(T "" "SKIP_RETURN_CODE" "LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE e2e_tmux ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QPACK_PACK_DIR="${PACK_DIR}")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(skip)
  if(DEFINED T_SKIP_RETURN_CODE)
    set(skip SKIP_RETURN_CODE ${T_SKIP_RETURN_CODE})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT "QPACK_PACK_DIR=${PACK_DIR}" ${skip})
endfunction()

# A telnet visitor (libtelnet, with libvterm as its screen) for the server's tests and benchmarks.
pkg_check_modules(E2E_VTERM REQUIRED IMPORTED_TARGET vterm)
find_path(E2E_TELNET_INCLUDE libtelnet.h REQUIRED)
find_library(E2E_TELNET_LIBRARY telnet REQUIRED)
add_library(e2e_telnet_visitor STATIC ${CMAKE_CURRENT_LIST_DIR}/telnet_visitor.cpp)
target_include_directories(e2e_telnet_visitor PRIVATE ${E2E_TELNET_INCLUDE})
target_link_libraries(e2e_telnet_visitor PUBLIC ${E2E_TELNET_LIBRARY} PkgConfig::E2E_VTERM)
