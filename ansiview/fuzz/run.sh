#!/bin/sh
# Builds the glint fuzz target with clang (libFuzzer, address and undefined sanitizers) in
# build-glint-fuzz and runs it. Usage: ansiview/fuzz/run.sh [seconds] [extra libFuzzer flags]
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
build=$top/build-glint-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQPACK_SANITIZE=ON -DQPACK_FUZZ=ON -DQPACK_SKIP="screenlib;app;viewshell;picview;pack;bench;tests/e2e" >/dev/null
ninja -C "$build" glint_fuzz >/dev/null
corpus=$build/glint-corpus
mkdir -p "$corpus"
# Seeds: small screens with the sequences art files use.
printf '\000\033[0;1;33;44mHi\033[K\r\n\033[5Cx\033[2A\033[s\033[10;20Hy\033[u\tz\010\033[?7h' > "$corpus/seed1"
printf '\004\000\002\004\001\033[2J\033[1;31m\333\334\337\n\n\n\033[30B\033[H\033[;5H\033[999999C\032tail' > "$corpus/seed2"
cd "$build"
# Files up to past the 60000-byte buffer, so the cut at its end is reached too.
exec ./ansiview/glint_fuzz -max_total_time="$secs" -max_len=65536 -print_final_stats=1 "$@" "$corpus"
