#!/usr/bin/env bash
# The pack in real terminals on a virtual X display. In each terminal screentest and glint
# run; keys are typed with xdotool and the screen is photographed. One row per terminal:
#   colours  the VGA colours: the backgrounds of screentest's colour grid and 16 blocks in
#            glint (exact where the terminal takes 24-bit colour or lets its palette be set;
#            else each the nearest of the 16)
#   solid    a filled area of full blocks in glint is one colour, without seams
#   keys     the DOS codes of F1, Delete, Insert, Home, Alt+A, Alt+Backspace
#   restored the terminal's settings, every mode the pack changes (Alt sending ESC switched
#            on first) and the window's size as before the run, once the programs ended
#   rep      where the pack sends repeats (CSI n b), the terminal repeats: after an ASCII
#            letter, and after box drawing only where the pack repeats those too
#   rep-box  whether the terminal itself repeats a box-drawing character (yes/no)
#   beside   on a terminal wider than 80 columns (xterm-wide, 132 x 43), its own background
#            right of the screen after glint scrolled (- elsewhere)
# usage: tests/terminals/matrix.sh [--build DIR] [--display :N|auto] [--out DIR]
#                                   [--not-counted TERMINAL:CHECK]... [TERMINAL...]
# TERMINAL: xterm xterm-256color xterm-truecolor xterm-wide urxvt urxvt-grown st sakura kitty
#           konsole screen tmux tmux-xterm
# (default: all). As root the Debian packages needed are installed; without Xvfb the run
# ends with status 77 (skipped). Status 1 when a check failed, but for those named with
# --not-counted (shown, marked with a *).
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$top/build
display=:44
out=
names=()
not_counted=" "
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --display) display=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --not-counted) not_counted+="$2 "; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done
[ ${#names[@]} -eq 0 ] && names=(xterm xterm-256color xterm-truecolor xterm-wide urxvt urxvt-grown st sakura kitty konsole
  screen tmux tmux-xterm)
# A locale every Debian has: with one that is missing (or none) GNU screen and tmux read the
# programs' UTF-8 as another character set.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

# tmux runs on a server of its own, never the user's, and GNU screen in a session of its
# own; both are ended with each row.
tmux_socket=qpack-matrix-$$
screen_session=qpack-matrix-$$

# name | Debian packages | window class | colours check | command line (CMD: what runs inside)
table() {
  case $1 in
    xterm) echo "xterm|XTerm|exact|xterm -tn xterm -geometry 80x25 -e CMD" ;;
    xterm-256color) echo "xterm|XTerm|exact|xterm -tn xterm-256color -fa Monospace -fs 10 -geometry 80x25 -e CMD" ;;
    xterm-truecolor) echo "xterm|XTerm|exact|xterm -tn xterm-256color -geometry 80x25 -e env COLORTERM=truecolor CMD" ;;
    xterm-wide) echo "xterm|XTerm|exact|xterm -tn xterm-256color -geometry 132x43 -e env COLORTERM=truecolor CMD" ;;
    urxvt) echo "rxvt-unicode|URxvt|exact|urxvt -geometry 80x25 -e CMD" ;;
    # A row short: the pack asks the window to grow, and it must shrink back at the end.
    urxvt-grown) echo "rxvt-unicode|URxvt|exact|urxvt -geometry 80x24 -e CMD" ;;
    st) echo "stterm|st-256color|exact|stterm -g 80x25 -e CMD" ;;
    sakura) echo "sakura|Sakura|exact|sakura --columns 80 --rows 25 -e CMD" ;;
    kitty) echo "kitty|kitty|exact|kitty -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c CMD" ;;
    konsole) echo "konsole|konsole|exact|konsole --hide-menubar --hide-tabbar -p TerminalColumns=80 -p TerminalRows=25 -e CMD" ;;
    # Inside screen and tmux the program cannot switch the outer xterm to sending ESC for
    # Alt: the user's xterm does it (metaSendsEscape). GNU screen has no 24-bit colour and
    # does not pass palette changes on; tmux's status line takes a row.
    screen) echo "xterm screen|XTerm|near|xterm -xrm XTerm*metaSendsEscape:true -tn xterm-256color -geometry 80x25 -e screen -q -S $screen_session CMD" ;;
    tmux) echo "xterm tmux|XTerm|exact|xterm -xrm XTerm*metaSendsEscape:true -tn xterm-256color -geometry 80x26 -e tmux -L $tmux_socket -f /dev/null new-session CMD" ;;
    # As many set it up: TERM=xterm-256color inside tmux, whose entry has repeats.
    tmux-xterm) echo "xterm tmux|XTerm|exact|xterm -xrm XTerm*metaSendsEscape:true -tn xterm-256color -geometry 80x26 -e tmux -L $tmux_socket -f /dev/null new-session env TERM=xterm-256color CMD" ;;
    *) return 1 ;;
  esac
}

# Debian packages: what every run needs, and each terminal's own.
need=(xvfb xdotool imagemagick x11-utils xfonts-base fonts-dejavu-core)
for n in "${names[@]}"; do
  row=$(table "$n") || { echo "unknown terminal: $n" >&2; exit 2; }
  for p in ${row%%|*}; do need+=("$p"); done
done
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    { apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
      { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; }; } \
      < /dev/null > /dev/null 2>&1
  fi
fi
command -v Xvfb > /dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
for t in xdotool import convert xwininfo; do
  command -v $t > /dev/null || { echo "$t is not installed: skipped"; exit 77; }
done
checker=$build/tests/terminals/shot_check
caps_of=$build/tests/terminals/caps_of
[ -x "$checker" ] && [ -x "$caps_of" ] && [ -x "$build/pack/screentest" ] ||
  { echo "build first: $checker, $caps_of, $build/pack/screentest" >&2; exit 2; }

[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/qpack-terminals.XXXXXX")
mkdir -p "$out"
# "auto": the server picks a display number nobody uses (several test runs can share a
# machine, and a display number is one for the whole machine).
if [ "$display" = auto ]; then
  : > "$out/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$out/display" > "$out/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
  display=:$(head -n 1 "$out/display")
else
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset > "$out/xvfb.log" 2>&1 &
  xvfb=$!
fi
children=()
# A multiplexer's session outlives the terminal it was started in: it is ended by name.
end_sessions() {
  command -v screen > /dev/null && screen -S "$screen_session" -X quit > /dev/null 2>&1
  command -v tmux > /dev/null && tmux -L "$tmux_socket" kill-server > /dev/null 2>&1
  return 0
}
cleanup() {
  end_sessions
  [ -n "${row_mark:-}" ] && "$top/tools/marked.sh" --end "$row_mark" > /dev/null
  for p in "${children[@]}"; do kill "$p" 2> /dev/null; done
  kill "$xvfb" 2> /dev/null
  wait 2> /dev/null
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 100); do xwininfo -root > /dev/null 2>&1 && break; sleep 0.1; done
xwininfo -root > /dev/null 2>&1 || { echo "Xvfb did not start on $display: skipped"; exit 77; }

# The solid fixture: rows 2..9, columns 5..44 of full blocks in bright red; row 11 the 16
# VGA colours as full blocks, two cells each from column 4 (ANSI colour order, bold bright).
fixture=$out/solid.ans
{
  printf '\r\n\r\n'
  for _ in 1 2 3 4 5 6 7 8; do
    printf '     \033[1;31m'
    for _ in $(seq 40); do printf '\333'; done
    printf '\033[0m\r\n'
  done
  printf '\r\n    '
  ansi=(0 4 2 6 1 5 3 7)
  for c in $(seq 0 15); do printf '\033[%d;3%dm\333\333' $((c / 8)) "${ansi[c % 8]}"; done
  printf '\033[0m\r\n'
  # Below the first window, rows in a background of their own, for glint to scroll in.
  for i in $(seq 40); do printf '\033[1;33;44m%-78s\033[0m\r\n' "row $i in blue"; done
} > "$fixture"

# Polls until a command succeeds (generous: a loaded machine starts terminals slowly).
wait_for() {  # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

shot() {  # shot WINDOW NAME: the window's picture as NAME.png and NAME.ppm
  local geo x y w h
  geo=$(xwininfo -id "$1" 2> /dev/null) || return 1
  x=$(awk '/Absolute upper-left X/ {print $4}' <<< "$geo")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$geo")
  w=$(awk '/Width:/ {print $2}' <<< "$geo")
  h=$(awk '/Height:/ {print $2}' <<< "$geo")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2.png" 2> /dev/null &&
    convert "$2.png" -depth 8 "ppm:$2.ppm" 2> /dev/null
}

grid_seen() { shot "$wid" "$dir/grid" && "$checker" grid "$dir/grid.ppm" "$mode" > "$dir/grid.txt"; }
grid_found() { shot "$wid" "$dir/grid" && "$checker" grid "$dir/grid.ppm" near 2> /dev/null | grep -q '^geometry'; }
solid_seen() { shot "$wid" "$dir/solid" && "$checker" solid "$dir/solid.ppm" $geometry "$mode" > "$dir/solid.txt" &&
  grep -q '^solid ok' "$dir/solid.txt"; }
solid_shown() { shot "$wid" "$dir/solid" && "$checker" solid "$dir/solid.ppm" $geometry near 2> /dev/null | grep -q -e '^solid ok' -e '^solid: [0-9]'; }
window() { wid=$(xdotool search --onlyvisible --class "$class" 2> /dev/null | tail -1); [ -n "$wid" ]; }
ended() { [ -e "$dir/done" ]; }
# glint has scrolled: the picture differs from the fixture's first window, and has stopped
# changing (two shots alike).
scrolled() {
  shot "$wid" "$dir/beside" && ! cmp -s "$dir/solid.ppm" "$dir/beside.ppm" && sleep 0.3 &&
    shot "$wid" "$dir/beside-again" && cmp -s "$dir/beside.ppm" "$dir/beside-again.ppm"
}

row() { printf '%-16s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %s\n' "$@"; }
row terminal colours solid keys restored rep rep-box beside TERM
failed=0
for n in "${names[@]}"; do
  IFS='|' read -r _ class mode cmdline <<< "$(table "$n")"
  dir=$out/$n
  rm -rf "$dir"
  mkdir -p "$dir"
  inner="$here/inside.sh $dir $build/pack $fixture $caps_of"
  # shellcheck disable=SC2086
  # Everything the row starts carries its mark: a row that failed halfway leaves programs
  # running under script(1) that no hang-up reaches; they are ended by the mark.
  row_mark="QPACK_MATRIX_ROW=$$-$n"
  (set -f; export "$row_mark"; exec ${cmdline/CMD/$inner}) > "$dir/terminal.log" 2>&1 &
  children+=($!)
  colours=- solid=- keys=- restored=- rep=- rep_box=- beside=-
  if wait_for 60 window && wait_for 60 grid_found; then
    xdotool mousemove --window "$wid" 20 20 windowfocus --sync "$wid" 2> /dev/null
    grid_seen
    geometry=$(awk '/^geometry/ {print $2, $3, $4, $5}' "$dir/grid.txt")
    xdotool key --delay 150 F1 Delete Insert Home alt+a alt+BackSpace Escape Escape
    # glint's picture: polled until the fixture is there, then judged once more.
    wait_for 30 solid_shown && solid_seen
    solid=$(grep -q '^solid ok' "$dir/solid.txt" && echo ok || echo FAIL)
    colours=$(grep -q '^colours ok' "$dir/grid.txt" && grep -q '^colours ok' "$dir/solid.txt" && echo ok || echo FAIL)
    if [ "$n" = xterm-wide ] && [ "$solid" = ok ]; then
      # Scrolled rows come in across the whole width: beside the screen they must not take
      # the screen's colours.
      xdotool key --delay 150 Down Down Down
      beside=FAIL
      wait_for 20 scrolled && "$checker" beside "$dir/beside.ppm" $geometry > "$dir/beside.txt" && beside=ok
    fi
    xdotool key Escape
    if wait_for 30 ended; then
      codes=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$dir/screentest.log" | tr -d '\r' |
        sed -n 's/.*Last keys: \(.*\)/\1/p' | tail -1 | sed 's/ *$//')
      echo "$codes" > "$dir/keys.txt"
      [ "$codes" = "0 59, 0 83, 0 82, 0 71, 0 30, 0 14, 27, 27" ] && keys=ok || keys=FAIL
      after=$(cat "$dir/after")
      if grep -q 'stty same' <<< "$after" && grep -q 'modes same' <<< "$after" && grep -q 'size same' <<< "$after"; then
        restored=ok
      else
        restored=FAIL
      fi
      # "ascii=COL wide=COL rep=0|1 rep_wide=0|1": a repeat the pack sends must be repeated.
      read -r ascii wide prep pwide <<< "$(sed 's/[a-z_]*=//g' "$dir/rep")"
      [ "$wide" = 6 ] && rep_box=yes || rep_box=no
      { [ "$prep" = 0 ] || [ "$ascii" = 6 ]; } && { [ "$pwide" = 0 ] || [ "$wide" = 6 ]; } && rep=ok || rep=FAIL
    fi
  fi
  for check in colours solid keys restored rep beside; do
    [ "${!check}" = ok ] && continue
    [ "$check" = beside ] && [ "${!check}" = - ] && continue
    if [[ $not_counted == *" $n:$check "* ]]; then
      printf -v "$check" '%s*' "${!check}"
    else
      failed=1
    fi
  done
  row "$n" "$colours" "$solid" "$keys" "$restored" "$rep" "$rep_box" "$beside" "$(cat "$dir/env" 2> /dev/null)"
  end_sessions
  kill "${children[-1]}" 2> /dev/null
  "$top/tools/marked.sh" --end "$row_mark" > /dev/null
  wait "${children[-1]}" 2> /dev/null
done
echo "screenshots and logs: $out"
exit $failed
