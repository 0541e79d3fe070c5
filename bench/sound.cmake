# The music kit's CPU time per minute of music against the xmp player (Debian's xmp).
pkg_check_modules(BENCH_XMP REQUIRED IMPORTED_TARGET libxmp)
add_executable(sound_bench ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp)
target_link_libraries(sound_bench PRIVATE platform_sound mod_writer PkgConfig::BENCH_XMP benchmark::benchmark)
