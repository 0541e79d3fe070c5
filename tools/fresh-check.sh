#!/usr/bin/env bash
# The two commands on a truly fresh Debian 12: builds a minimal root with debootstrap (no
# locale, no sudo, nothing of the pack's), copies this checkout's HEAD into it, and there
#   1. runs ./run as an ordinary user: it must print the one install line and end;
#   2. runs ./run as root on a terminal of 80 x 25 until viewshell's device menu shows, and
#      keeps what it printed before the screen (the install and build lines only);
#   3. runs ./test as root with no standard input, to its end;
#   4. checks that nothing the commands started still runs in the root.
# Each step's time is printed. Needs root, debootstrap and the package mirror; takes some
# minutes (most of it ./test). Not part of ./test.
# usage: tools/fresh-check.sh [--mirror URL] [--keep] [--root DIR]
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
mirror=
# The Debian mirror this machine's apt already uses (one-line or deb822 sources), unless named.
host_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit } $1 == "deb" { print $3; exit }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk '/^URIs:/ { print $2; exit }' "$f"
  done
}
keep=
root=
while [ $# -gt 0 ]; do
  case $1 in
    --mirror) mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --root) root=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: run as root (it builds a root with debootstrap)" >&2; exit 2; }
[ -n "$mirror" ] || mirror=$(host_mirror | grep -m1 '/debian/\?$')
[ -n "$mirror" ] || { echo "fresh-check: no Debian mirror in this machine's apt sources; name one with --mirror URL" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "fresh-check: debootstrap is not installed" >&2; exit 2; }
[ -n "$root" ] || root=$(mktemp -d /var/tmp/qpack-fresh.XXXXXX)
mkdir -p "$root"
chmod 755 "$root"  # the root's own /, which its user must be able to enter
root=$(cd "$root" && pwd)
log=$root.log
: > "$log"
echo "fresh root: $root (log: $log)"

mounted=()
in_root() {  # the processes whose root directory is the fresh root
  local d p
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    [ "$(readlink "$d/root" 2> /dev/null)" = "$root" ] && echo "$p"
  done
}
end_all_in_root() {  # TERM, then KILL what is still there after 10 s
  local pids end=$((SECONDS + 10))
  pids=$(in_root)
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill $pids 2> /dev/null
  while [ -n "$(in_root)" ] && [ $SECONDS -lt $end ]; do sleep 0.5; done
  pids=$(in_root)
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -9 $pids 2> /dev/null
  return 0
}
cleanup() {
  end_all_in_root
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2> /dev/null || umount -l "${mounted[i]}"
  done
  if grep -q " $root/" /proc/mounts; then
    echo "fresh-check: something is still mounted under $root; it is left as it is" >&2
  elif [ -z "$keep" ]; then
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_at() {  # mount_at DIR MOUNT-ARGS...: mounts and remembers it for the cleanup
  local dir=$1; shift
  mount "$@" "$dir" || { echo "fresh-check: cannot mount $dir" >&2; exit 1; }
  mounted+=("$dir")
}

step() { printf '%-44s' "$1"; step_start=$SECONDS; }
done_step() { echo "$1 ($((SECONDS - step_start)) s)"; }

step "debootstrap bookworm (minbase)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >> "$log" 2>&1 || { done_step FAILED; exit 1; }
done_step ok

# The kernel's file systems; /dev is the host's, bound read-only so nothing in the root can
# replace a device node, with a tmpfs of its own for shared memory.
mount_at "$root/proc" -t proc proc
mount_at "$root/sys" -t sysfs -o ro sysfs
mount_at "$root/dev" --bind /dev
mount -o remount,bind,ro "$root/dev" || { echo "fresh-check: cannot make $root/dev read-only" >&2; exit 1; }
mount_at "$root/dev/pts" --bind /dev/pts
mount_at "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"

mkdir -p "$root/root/qpack"
git -C "$top" archive HEAD | tar -x -C "$root/root/qpack"
chroot "$root" useradd -m visitor
cp -r "$root/root/qpack" "$root/home/visitor/qpack"
chroot "$root" chown -R visitor: /home/visitor/qpack

# As a fresh system has it: no LANG, no LC_*, a plain PATH.
in_chroot() {
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=xterm-256color \
    chroot "$root" "$@"
}

failed=0
step "./run as a user: the install line"
out=$(in_chroot su visitor -c 'cd ~/qpack && ./run' 2>&1 < /dev/null)
rc=$?
echo "$out" >> "$log"
if [ $rc -eq 1 ] && grep -q "su -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends " <<< "$out"; then
  done_step ok
else
  done_step "FAILED (status $rc)"; echo "$out"; failed=1
fi

step "./run as root: to the device menu"
# On a terminal of its own (script(1) is in every Debian), 80 x 25.
in_chroot script -qfec 'stty rows 25 cols 80; cd /root/qpack && ./run' /root/run.typescript < /dev/null > /dev/null 2>&1 &
run_pid=$!
until grep -aq 'CHOOSE YOUR OUTPUT DEVICE' "$root/root/run.typescript" 2> /dev/null; do
  kill -0 $run_pid 2> /dev/null || break
  [ $((SECONDS - step_start)) -lt 1800 ] || break
  sleep 1
done
if grep -aq 'CHOOSE YOUR OUTPUT DEVICE' "$root/root/run.typescript" 2> /dev/null; then
  done_step ok
else
  done_step FAILED; failed=1
fi
# The pack waits at its menu: it and its terminal are ended (nothing else runs there yet).
end_all_in_root
wait $run_pid 2> /dev/null
# What it printed before the pack's screen (up to the switch to the alternate screen), the
# progress line's steps left out.
ts=$root/root/run.typescript
cut=$(grep -abo $'\e\[?1049h' "$ts" 2> /dev/null | head -n 1 | cut -d: -f1)
# Sequences the pack sends the terminal (questions, modes) are no output a user sees.
before=$(head -c "${cut:-0}" "$ts" | tr '\r' '\n' | sed 's#\x1b\[[0-9;?]*[ -/]*[@-~]##g' |
  grep -av -e '^ *\[[0-9.]*/[0-9]*\]' -e '^ *\[\.\.\.\]' -e '^Script ' -e '^ *$')
echo "  printed before the screen:"
sed 's/^/    /' <<< "$before"
if grep -aqi 'debconf\|warning\|error' <<< "$before"; then
  echo "  FAILED: stray output"; failed=1
fi

step "./test as root, no standard input"
in_chroot bash -c 'cd /root/qpack && ./test' < /dev/null > "$root/root/test.log" 2>&1
rc=$?
[ $rc -eq 0 ] && done_step ok || { done_step "FAILED (status $rc)"; failed=1; }
sed -n '/^Summary:/,$p' "$root/root/test.log"
cp "$root/root/test.log" "$log.test"

step "nothing left running in the root"
sleep 2
left=$(in_root)
if [ -z "$left" ]; then
  done_step ok
else
  done_step FAILED; failed=1
  for p in $left; do echo "  $p $({ tr '\0' ' ' < "/proc/$p/cmdline"; } 2> /dev/null)"; done
fi
echo "./test's output: $log.test"
exit $failed
