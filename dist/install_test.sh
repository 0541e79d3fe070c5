#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would: glint from bin/,
# the launcher making a pack of the user's own and starting viewshell, a refresh that keeps
# the user's files, the manual pages.
# install_test.sh BUILD_DIR TMUX
set -u
build=$1 tmux=${2:-tmux}
command -v "$tmux" >/dev/null 2>&1 || { echo "no tmux: skipped"; exit 77; }
tmp=$(mktemp -d)
sock="$tmp/tmux.sock"
trap '"$tmux" -S "$sock" kill-server >/dev/null 2>&1; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install"; }
bin="$tmp/usr/bin"

"$bin/glint" --version | grep -q '^glint ' || fail "glint --version from bin/"
# glint is an ordinary tool: any directory, any file.
(cd "$tmp" && "$bin/glint" --help | grep -q 'Usage') || fail "glint --help from another directory"

export XDG_DATA_HOME="$tmp/data"
where=$("$bin/qpack" --where) || fail "qpack --where"
[ "$where" = "$XDG_DATA_HOME/qpack/pack" ] || fail "qpack --where printed '$where'"
for f in viewshell groupapp glint q-scroll.q q-vga.q q-view.q q-diz.q tower.ans; do
  [ -f "$where/$f" ] || fail "the user's pack has no $f"
done
[ -x "$where/viewshell" ] || fail "viewshell in the user's pack is not executable"
[ -x "$tmp/usr/libexec/qpack/qpack-window" ] || fail "the window is not installed"
[ ! -e "$where/qpack-window" ] || fail "the window was copied into the user's pack"
for entry in qpack qpack-terminal; do
  [ -f "$tmp/usr/share/applications/$entry.desktop" ] || fail "no desktop entry $entry"
done
grep -qx 'Exec=qpack --window' "$tmp/usr/share/applications/qpack.desktop" || fail "the menu entry does not open the window"
grep -qx 'Terminal=true' "$tmp/usr/share/applications/qpack-terminal.desktop" || fail "the terminal entry does not ask for a terminal"

# The launcher starts viewshell in the user's pack: its device menu shows.
"$tmux" -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "env XDG_DATA_HOME='$XDG_DATA_HOME' TERM=xterm-256color '$bin/qpack'; sleep 600" || fail "tmux"
deadline=$((SECONDS + 60))
until "$tmux" -S "$sock" capture-pane -p | grep -q 'CHOOSE YOUR OUTPUT DEVICE'; do
  [ $SECONDS -lt $deadline ] || { "$tmux" -S "$sock" capture-pane -p; fail "viewshell did not start"; }
  sleep 0.2
done
"$tmux" -S "$sock" kill-server >/dev/null 2>&1

# The user's edits survive a newer installation; untouched files are refreshed.
printf 'My own title\r\n' >>"$where/q-diz.q"
echo "my menu" >"$where/glint.dat"
echo "newer art" >>"$tmp/usr/share/qpack/pack/tower.ans"
echo "0.1" >"$where/.qpack-version"
"$bin/qpack" --where >/dev/null || fail "second run"
grep -q 'My own title' "$where/q-diz.q" || fail "the refresh replaced the user's q-diz.q"
[ "$(cat "$where/glint.dat")" = "my menu" ] || fail "the refresh replaced a file the user changed"
grep -q 'newer art' "$where/tower.ans" || fail "the refresh did not bring the newer tower.ans"
[ "$(cat "$where/.qpack-version")" != "0.1" ] || fail "the version stamp was not renewed"

# Files named to `qpack glint` are found where the user typed them, not in the pack.
mkdir -p "$tmp/mine"
printf 'mine\r\n' >"$tmp/mine/mine.ans"
(cd "$tmp/mine" && "$bin/qpack" glint --png mine.png mine.ans) || fail "qpack glint on a file of the user's"
[ -f "$tmp/mine/mine.png" ] || fail "qpack glint did not write beside the user's file"

# The manual pages format without warnings.
for page in glint qpack; do
  file="$tmp/usr/share/man/man1/$page.1"
  [ -f "$file" ] || fail "no manual page $page.1"
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  fi
done
echo "install and launch: 1 passed, 0 failed"
