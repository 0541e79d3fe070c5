#!/bin/sh
# The launcher's refresh of the user's pack, on a small installation of its own (stand-in
# programs and data beside the configured launcher): what comes back, what stays the user's,
# and what a killed or failing refresh leaves behind.
# launcher_test.sh LAUNCHER
set -u
launcher=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

prefix="$tmp/usr" data="$tmp/usr/share/qpack/pack" programs="$tmp/usr/libexec/qpack"
# One list line as the shell writes it: a 30-column title, the name in 13, the flag, a note.
line() { printf '%-30s[%-13s] 0 [%-20s]\r\n' "$1" "$2" "$3"; }

# A fresh installation and a user's pack made from it by a first run.
install_fresh() {
  rm -rf "$tmp/usr" "$tmp/data"
  mkdir -p "$prefix/bin" "$data" "$programs"
  cp "$launcher" "$prefix/bin/qpack"
  chmod 755 "$prefix/bin/qpack"
  for p in viewshell groupapp screentest q-scroll.q q-vga.q; do
    printf '#!/bin/sh\necho %s 1\n' "$p" >"$programs/$p"
    chmod 755 "$programs/$p"
  done
  printf '#!/bin/sh\necho glint 1\n' >"$prefix/bin/glint"
  chmod 755 "$prefix/bin/glint"
  { line "The tower" TOWER.ANS "tall"; line "Info" INFO.NFO "who we are"; } >"$data/q-diz.q"
  echo "tower 1" >"$data/tower.ans"
  echo "info 1" >"$data/info.nfo"
  export XDG_DATA_HOME="$tmp/data"
  pack="$XDG_DATA_HOME/qpack/pack"
  "$prefix/bin/qpack" --where >/dev/null || fail "first run"
}
# A newer installation on the next start.
upgrade() { echo "0.1" >"$pack/.qpack-version"; }
run() { "$prefix/bin/qpack" --where >/dev/null 2>"$tmp/err"; }
leftovers() { ls -A "$pack" | grep -E '^\.qpack-(new|manifest)\.' || true; }

case="a deleted program comes back"
install_fresh
rm "$pack/groupapp" "$pack/glint"
run || fail "run"
[ -x "$pack/groupapp" ] && [ -x "$pack/glint" ] || fail "not put back"

case="a copy equal to the new file is the pack's, refreshed again later"
install_fresh
echo "tower 2" >"$data/tower.ans"
echo "tower 2" >"$pack/tower.ans"  # the user copied the new one in by hand
upgrade && run || fail "run"
echo "tower 3" >"$data/tower.ans"
upgrade && run || fail "second run"
[ "$(cat "$pack/tower.ans")" = "tower 3" ] || fail "kept as the user's: $(cat "$pack/tower.ans")"

case="the user's edit stays, an untouched file is refreshed"
install_fresh
echo "my info" >"$pack/info.nfo"
echo "info 2" >"$data/info.nfo"
echo "tower 2" >"$data/tower.ans"
upgrade && run || fail "run"
[ "$(cat "$pack/info.nfo")" = "my info" ] || fail "the edit was replaced"
[ "$(cat "$pack/tower.ans")" = "tower 2" ] || fail "not refreshed"
echo "info 3" >"$data/info.nfo"
upgrade && run || fail "second run"
[ "$(cat "$pack/info.nfo")" = "my info" ] || fail "the edit was replaced on the second upgrade"

case="a new title is merged into the user's list"
install_fresh
{ line "My own tower" TOWER.ANS "mine"; printf 'a last line without its end'; } >"$pack/q-diz.q"
{ line "The tower v2" TOWER.ANS "tall"; line "New art" NEW.ANS "just in"; line "Info" INFO.NFO "x"; } >"$data/q-diz.q"
echo "new" >"$data/new.ans"
upgrade && run || fail "run"
want=$({ line "My own tower" TOWER.ANS "mine"; printf 'a last line without its end\r\n'; line "New art" NEW.ANS "just in"; line "Info" INFO.NFO "x"; } | od -c)
[ "$(od -c <"$pack/q-diz.q")" = "$want" ] || fail "merged list: $(od -c <"$pack/q-diz.q")"
upgrade && run || fail "second run"
[ "$(od -c <"$pack/q-diz.q")" = "$want" ] || fail "a second merge changed the list"

# The user's list as the shell reads it (a line ends at CR, the text at the first Ctrl-Z): the
# titles of files it does not name go where its text ends. Each row: how the user's list is
# written and what the merge must give, with {M} the user's line, {N} and {I} the new list's.
mine=$(line "My own tower" TOWER.ANS "mine" | tr -d '\r\n')
new=$(line "New art" NEW.ANS "just in" | tr -d '\r\n')
info=$(line "Info" INFO.NFO "x" | tr -d '\r\n')
bytes() { printf "$(printf "%s" "$1" | sed "s/{M}/$mine/g; s/{N}/$new/g; s/{I}/$info/g")"; }
while IFS='|' read -r label user want; do
  case="the user's list $label gets the new titles where the shell reads them"
  install_fresh
  bytes "$user" >"$pack/q-diz.q"
  { line "The tower v2" TOWER.ANS "tall"; line "New art" NEW.ANS "just in"; line "Info" INFO.NFO "x"; } >"$data/q-diz.q"
  upgrade && run || fail "run"
  [ "$(od -c <"$pack/q-diz.q")" = "$(bytes "$want" | od -c)" ] || fail "merged list: $(od -c <"$pack/q-diz.q")"
done <<'ROWS'
ending in Ctrl-Z|{M}\r\n\032|{M}\r\n{N}\r\n{I}\r\n\032
with a line after its Ctrl-Z|{M}\r\n\032{I}\r\n|{M}\r\n{N}\r\n{I}\r\n\032{I}\r\n
with lines ended by CR alone|{M}\r{I}\r|{M}\r{I}\r{N}\r\n
ROWS

case="a merge that cannot copy the user's list leaves it as it was"
install_fresh
line "My own tower" TOWER.ANS "mine" >"$pack/q-diz.q"
before=$(od -c <"$pack/q-diz.q")
{ line "The tower v2" TOWER.ANS "tall"; line "New art" NEW.ANS "just in"; } >"$data/q-diz.q"
mkdir -p "$tmp/path"
# A read of the list that stops halfway (a failing disk), wherever the launcher copies it.
for tool in cat head; do
  printf '#!/bin/sh
case "$*" in *pack/q-diz.q*) echo "%s: Input/output error" >&2; exit 1 ;; esac
exec %s "$@"
' \
    "$tool" "$(command -v $tool)" >"$tmp/path/$tool"
  chmod 755 "$tmp/path/$tool"
done
upgrade
PATH="$tmp/path:$PATH" run
[ "$(od -c <"$pack/q-diz.q")" = "$before" ] || fail "the list became: $(od -c <"$pack/q-diz.q")"
[ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"
rm -rf "$tmp/path"

case="a FIFO or directory in place of a pack file, and a linked stamp, are left alone"
install_fresh
rm "$pack/tower.ans" "$pack/info.nfo"
mkfifo "$pack/tower.ans"
mkdir "$pack/info.nfo"
echo "0.1" >"$tmp/notes"
rm "$pack/.qpack-version"
ln -s "$tmp/notes" "$pack/.qpack-version"
echo "tower 2" >"$data/tower.ans"
timeout 20 "$prefix/bin/qpack" --where >/dev/null 2>"$tmp/err" || fail "run: $(cat "$tmp/err")"
[ -p "$pack/tower.ans" ] && [ -d "$pack/info.nfo" ] && [ -z "$(ls -A "$pack/info.nfo")" ] || fail "replaced"
[ "$(cat "$tmp/notes")" = "0.1" ] || fail "the stamp's link was written through"
[ -f "$pack/.qpack-version" ] && [ ! -L "$pack/.qpack-version" ] || fail "the stamp is not the pack's own file"

# A stand-in cp that fails (a full disk) or kills the launcher halfway through a first run.
for how in "full disk" "killed"; do
  case="a first run ending halfway ($how) leaves no temporary file"
  install_fresh
  rm -rf "$XDG_DATA_HOME"
  mkdir -p "$tmp/path"
  if [ "$how" = killed ]; then action='kill -TERM $PPID'; else action='echo "cp: No space left on device" >&2'; fi
  printf '#!/bin/sh\ncase "$1" in *tower.ans) %s; exit 1 ;; esac\nexec /bin/cp "$@"\n' "$action" >"$tmp/path/cp"
  chmod 755 "$tmp/path/cp"
  PATH="$tmp/path:$PATH" run && fail "the run succeeded"
  [ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"
  rm -rf "$tmp/path"
  run || fail "the next run"
  [ "$(cat "$pack/tower.ans")" = "tower 1" ] || fail "the next run did not finish the pack"
done

case="a lock that is a link is refused and its target untouched"
install_fresh
echo "the user's notes" >"$tmp/notes"
rm -f "$XDG_DATA_HOME/qpack/.lock"
ln -s "$tmp/notes" "$XDG_DATA_HOME/qpack/.lock"
upgrade
run && fail "the run went on"
grep -q 'not a regular file' "$tmp/err" || fail "no message: $(cat "$tmp/err")"
[ "$(cat "$tmp/notes")" = "the user's notes" ] || fail "the link's target was changed"

[ "$failures" -eq 0 ] || exit 1
echo "launcher refresh: all cases passed"
