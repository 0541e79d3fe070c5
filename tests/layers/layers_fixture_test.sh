#!/usr/bin/env bash
# The floor check on small made-up trees: each row is a file, what it includes, and
# whether the check must pass.
set -u
check=$1
rows=(
  "platform/dos/a.cpp|platform/screen/video_memory.h|pass"
  "platform/dos/a.cpp|screenlib/console.h|fail"
  "screenlib/a.cpp|app/group_app.h|fail"
  "viewshell/a.cpp|app/device_menu.h|pass"
  "viewshell/a.cpp|app/group_app.h|fail"
  "glint/a.cpp|screenlib/console.h|fail"
  "app/a.cpp|viewshell/shell.h|fail"
  "qwin/a.cpp|glint/sauce.h|fail"
  "pack/packtool/a.cpp|pack/packtool/pcx.h|pass"
  "platform/dos/a_test.cpp|screenlib/console.h|pass"
  "platform/dos/a_test.cpp|testkit/harness.h|pass"
  "platform/dos/a.cpp|testkit/harness.h|fail"
  "platform/harness.cpp|screenlib/console.h|fail"
  "testkit/harness.cpp|platform/machine.h|pass"
  "testkit/harness.cpp|screenlib/console.h|fail"
  "bench/a.cpp|viewshell/shell.h|pass"
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r file inc want <<<"$row"
  dir=$(mktemp -d)
  mkdir -p "$dir/$(dirname "$file")"
  printf '#include <string>\n#include "%s"\n' "$inc" >"$dir/$file"
  if "$check" "$dir" >/dev/null; then got=pass; else got=fail; fi
  rm -rf "$dir"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $file including $inc: $got, want $want"; failed=1
  fi
done
[ $failed -eq 0 ] && echo "layer rows ok"
exit $failed
