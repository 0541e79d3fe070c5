#!/bin/sh
# Builds a glint fuzz target with clang (libFuzzer, address and undefined sanitizers) in
# build-glint-fuzz and runs it. Usage: ansiview/fuzz/run.sh [seconds] [extra libFuzzer flags]
# The target is glint_fuzz (loading, rendering, scrolling) unless GLINT_FUZZ_TARGET names
# glint_modern_fuzz (the modern interpreter and the metadata reader).
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
build=$top/build-glint-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQPACK_SANITIZE=ON -DQPACK_FUZZ=ON -DQPACK_SKIP="screenlib;app;viewshell;picview;pack;bench;tests/e2e" >/dev/null
target=${GLINT_FUZZ_TARGET:-glint_fuzz}
ninja -C "$build" "$target" >/dev/null
corpus=$build/$target-corpus
mkdir -p "$corpus"
# Seeds: small screens with the sequences art files use.
printf '\000\033[0;1;33;44mHi\033[K\r\n\033[5Cx\033[2A\033[s\033[10;20Hy\033[u\tz\010\033[?7h' > "$corpus/seed1"
printf '\004\000\002\004\001\033[2J\033[1;31m\333\334\337\n\n\n\033[30B\033[H\033[;5H\033[999999C\032tail' > "$corpus/seed2"
if [ "$target" = glint_modern_fuzz ]; then
  printf '\033[?7h\033[?33h\033[1;255;0;9t\033[0;1;2;3tx\033[m\033[2J\033[25;80H\033[?7lyz\033[s\n\033[u\010\t' > "$corpus/seed3"
  { printf 'art\032COMNT'; printf '%-64s' 'a comment'; printf 'SAUCE00%-35s%-20s%-20s20261223' Title Author Group;
    printf '\000\000\000\000\001\001\120\000\031\000\000\000\000\000\001\001IBM VGA'; printf '%15s' ''; } > "$corpus/seed4"
fi
cd "$build"
# Files up to past the 60000-byte buffer, so the cut at its end is reached too.
exec ./ansiview/$target -max_total_time="$secs" -max_len=65536 -print_final_stats=1 "$@" "$corpus"
