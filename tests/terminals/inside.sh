#!/usr/bin/env bash
# Runs inside the terminal under test (started by matrix.sh): screentest, then glint on the
# solid fixture, each through script(1) so that what they wrote is kept, then whether the
# terminal came back as it was, and what it does with a repeat (CSI n b).
# usage: inside.sh OUT_DIR PACK_DIR FIXTURE CAPS_OF
out=$1 pack=$2 fixture=$3 caps_of=$4
cd "$pack" || exit 1
echo "TERM=${TERM:-} COLORTERM=${COLORTERM:-}" > "$out/env"
before=$(stty -g)
size_before=$(stty size < /dev/tty)

# DECRQM: 1 set, 2 reset, nothing from a terminal that does not answer.
ask_mode() {
  local reply=
  stty -icanon -echo min 0 time 5 < /dev/tty
  printf '\033[?%s$p' "$1" > /dev/tty
  IFS= read -r -d y -t 1 reply < /dev/tty
  stty "$before" < /dev/tty
  reply=${reply##*;}
  echo "${reply%\$}"
}
# Every mode the pack changes, as the terminal reports it.
modes() {
  local m all=
  for m in 1 7 25 66 1036 1049; do all+="$m=$(ask_mode $m) "; done
  echo "$all"
}
# Alt sending ESC on before the run, as some terminals have it: it must come back so.
printf '\033[?1036h' > /dev/tty
modes_before=$(modes)
script -q -I "$out/screentest.in" -O "$out/screentest.log" -c ./screentest
script -q -c "./glint $fixture" "$out/glint.log"
after=$(stty -g)
modes_after=$(modes)
# A window the pack grew shrinks back as the terminal gets to it.
for _ in $(seq 20); do [ "$(stty size < /dev/tty)" = "$size_before" ] && break; sleep 0.1; done
size_after=$(stty size < /dev/tty)
{ [ "$before" = "$after" ] && echo "stty same" || echo "stty changed"
  [ "$modes_before" = "$modes_after" ] && echo "modes same" || echo "modes changed"
  [ "$size_before" = "$size_after" ] && echo "size same" || echo "size changed: $size_before, $size_after"
  echo "before: $modes_before"; echo "after:  $modes_after"; } > "$out/after"

# A letter, then four repeats of it: the column the cursor reaches (6 where the terminal
# repeated it), after an ASCII letter and after box drawing, beside what the pack would send.
rep_col() {  # rep_col PRINTF_TEXT
  local reply=
  stty -icanon -echo min 0 time 5 < /dev/tty
  printf "\r\033[2K$1\033[4b\033[6n" > /dev/tty
  IFS= read -r -d R -t 1 reply < /dev/tty
  stty "$before" < /dev/tty
  echo "${reply##*;}"
}
echo "ascii=$(rep_col x) wide=$(rep_col '\342\224\200') $("$caps_of")" > "$out/rep"
clear
echo "inside.sh done"
touch "$out/done"
sleep 300
