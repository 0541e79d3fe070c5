# Sourced by ./run and ./test: makes sure the Debian packages the build needs are there.
# As root they are installed with apt-get; otherwise the one command to run is printed.
QPACK_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libxmp-dev libsdl2-dev libsdl2-image-dev libvterm-dev libchafa-dev libpng-dev zlib1g-dev libdeflate-dev
  console-data tmux locales libncurses-dev xvfb xterm screen xdotool imagemagick x11-utils xfonts-base
  libx11-dev libssh-dev libtelnet-dev bubblewrap libsqlite3-dev openssh-client inetutils-telnet
  libpq-dev postgresql haproxy libwebsockets-dev chromium nlohmann-json3-dev"
# Only for the benchmarks' comparisons and the fuzzer; installed by hand (see README).
QPACK_EXTRA_PACKAGES="xmp ansilove libncurses-dev ncurses-term clang libclang-rt-14-dev"

qpack_deps() {
  local missing=()
  for p in $QPACK_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null || {
      echo "apt-get install failed for: ${missing[*]}" >&2; return 1; }
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

qpack_build() {  # qpack_build DIR [cmake args...]
  local dir=$1; shift
  cmake -S "$QPACK_TOP" -B "$QPACK_TOP/$dir" -G Ninja "$@" >/dev/null || return 1
  ninja -C "$QPACK_TOP/$dir" ${QPACK_QUIET:+--quiet} || return 1
}
