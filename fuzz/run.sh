#!/bin/sh
# Builds one fuzz target with clang (libFuzzer, address and undefined sanitizers, the whole
# tree instrumented) in build-fuzz and runs it on a copy of its seeds.
# Usage: fuzz/run.sh TARGET [seconds] [extra libFuzzer flags]   (fuzz/run.sh --list names them)
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ] || [ "$1" = "--list" ]; then
  sed -n 's/^qpack_fuzz(\([a-z_]*\).*/\1/p' "$top/fuzz/CMakeLists.txt"
  [ $# -eq 0 ] && { echo "usage: fuzz/run.sh TARGET [seconds] [libFuzzer flags]" >&2; exit 2; }
  exit 0
fi
target=$1
secs=${2:-60}
shift
[ $# -gt 0 ] && shift
build=$top/build-fuzz
mkdir -p "$build"
# Several runners may start at once: one of them configures and builds at a time.
(
  flock 9
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQPACK_SANITIZE=ON -DQPACK_FUZZ=ON >/dev/null
  fi
  ninja -C "$build" -j"${QPACK_FUZZ_JOBS:-6}" "${target}_fuzz" >/dev/null
) 9>"$build/.lock"
corpus=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$corpus" "$crashes"
cp -n "$top/fuzz/seeds/$target/"* "$corpus/" 2>/dev/null || true
max_len=4096
case $target in
  glint|glint_dat|glint_modern|list_file) max_len=65536 ;;  # past the programs' own buffer sizes
  pcx_*|module) max_len=16384 ;;
  key_decoder) max_len=1024 ;;  # past the longest sequence the decoder holds
esac
cd "$crashes"
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp} ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} exec "$build/fuzz/${target}_fuzz" -max_total_time="$secs" \
  -max_len=$max_len -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/" "$@" "$corpus"
