#!/usr/bin/env bash
# tools/marked.sh [--end] NAME=VALUE: the processes whose environment holds NAME=VALUE (a
# mark a test run gives everything it starts), one pid a line. With --end they are also
# ended: TERM, then KILL for what is still there a second later.
set -u
end=
[ "${1:-}" = --end ] && { end=1; shift; }
mark=${1:?usage: marked.sh [--end] NAME=VALUE}
pids=()
for e in /proc/[0-9]*/environ; do
  pid=${e#/proc/}; pid=${pid%/environ}
  [ "$pid" = $$ ] && continue
  { tr '\0' '\n' < "$e"; } 2> /dev/null | grep -qxF -- "$mark" && pids+=("$pid")
done
[ ${#pids[@]} -eq 0 ] && exit 0
printf '%s\n' "${pids[@]}"
if [ -n "$end" ]; then
  kill "${pids[@]}" 2> /dev/null
  sleep 1
  kill -9 "${pids[@]}" 2> /dev/null
fi
exit 0
