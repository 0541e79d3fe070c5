# Sourced by ./run and ./test: makes sure the Debian packages the build needs are there.
# As root they are installed with apt-get; otherwise the one command to run is printed.

# What building and running the pack needs (./run); the server's libraries are built with it.
QPACK_RUN_PACKAGES="cmake ninja-build g++ pkg-config libxmp-dev libsdl2-dev libsdl2-image-dev
  libvterm-dev libchafa-dev libpng-dev zlib1g-dev libdeflate-dev libncurses-dev libfreetype-dev fonts-pc
  libssh-dev libtelnet-dev libsqlite3-dev libpq-dev libwebsockets-dev"
# What the tests and benchmarks need besides (./test).
QPACK_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev libx11-dev tmux xvfb xterm screen
  xdotool imagemagick x11-utils xfonts-base dpkg-dev bubblewrap openssh-client inetutils-telnet
  postgresql haproxy chromium nlohmann-json3-dev clang-tidy"
# Only for the benchmarks' comparisons and the fuzzer; installed by hand (see README).
QPACK_EXTRA_PACKAGES="xmp ansilove libncurses-dev ncurses-term clang libclang-rt-14-dev"

# Every locale name the tools and tests start with: one that always exists on Debian (the C
# library's own), whatever the user's is; a locale that is named but not generated leaves
# programs such as GNU screen reading UTF-8 as Latin-1.
qpack_locale() {
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
  unset LANGUAGE
}

qpack_missing() {  # qpack_missing PACKAGE...: prints those not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# The command that installs PACKAGES, as root (through sudo where it exists, else su).
qpack_install_line() {
  local inner="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $*"
  if command -v sudo >/dev/null 2>&1; then
    echo "sudo sh -c '$inner'"
  else
    echo "su -c '$inner'"
  fi
}

qpack_deps() {  # qpack_deps run|test
  local want=$QPACK_RUN_PACKAGES what="the pack needs" missing log
  [ "${1:-run}" = test ] && want="$want $QPACK_TEST_PACKAGES" what="the pack and its tests need"
  # shellcheck disable=SC2086
  missing=$(qpack_missing $want | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  $(qpack_install_line "$missing")" >&2
    return 1
  fi
  echo "Installing $(wc -w <<< "$missing") Debian packages $what (a minute or two on a fresh system)..." >&2
  # apt and debconf talk even when all is well ("delaying package configuration"): their
  # words are kept in a log and shown only when the install fails.
  log=$(mktemp "${TMPDIR:-/tmp}/qpack-apt.XXXXXX")
  # shellcheck disable=SC2086
  if ! { DEBIAN_FRONTEND=noninteractive apt-get update -q &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing; } \
       </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "apt-get install failed for: $missing" >&2
    return 1
  fi
  rm -f "$log"
}

qpack_build() {  # qpack_build DIR [cmake args...]
  local dir=$1; shift
  cmake -S "$QPACK_TOP" -B "$QPACK_TOP/$dir" -G Ninja "$@" >/dev/null || return 1
  ninja -C "$QPACK_TOP/$dir" ${QPACK_QUIET:+--quiet} || return 1
}

# For ./run: the build with one line of progress on the terminal; the compiler's words are
# shown only when it fails. Without the test packages only the programs are built.
qpack_build_for_run() {  # qpack_build_for_run DIR
  local dir=$QPACK_TOP/$1 log pid step started=$SECONDS
  local tests=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    [ -z "$(qpack_missing $QPACK_TEST_PACKAGES)" ] && tests=(-DQPACK_TESTS=ON) || tests=(-DQPACK_TESTS=OFF)
  fi
  log=$(mktemp "${TMPDIR:-/tmp}/qpack-build.XXXXXX")
  if ! cmake -S "$QPACK_TOP" -B "$dir" -G Ninja "${tests[@]}" >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"; return 1
  fi
  if ninja -C "$dir" -n 2>/dev/null | grep -q '^ninja: no work to do'; then
    rm -f "$log"; return 0
  fi
  echo "Building the pack (the first build takes a minute or two; later ones seconds)..." >&2
  ninja -C "$dir" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ -t 2 ]; then
      step=$(tail -n 3 "$log" | grep -o '^\[[0-9]*/[0-9]*\]' | tail -n 1)
      printf '\r  %s %ds ' "${step:-[...]}" $((SECONDS - started)) >&2
    fi
    sleep 1
  done
  [ -t 2 ] && printf '\r\033[K' >&2
  if ! wait "$pid"; then
    cat "$log" >&2; rm -f "$log"; return 1
  fi
  echo "Built in $((SECONDS - started)) s." >&2
  rm -f "$log"
}
