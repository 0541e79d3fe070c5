#!/usr/bin/env bash
# The command tools/deps.sh prints for a user who is not root, run as printed: through sudo
# where it is installed, else su -c, with stand-ins for sudo, su and apt-get that record
# what reached them. usage: install_line_test.sh TOOLS_DIR
set -u
unset DEBIAN_FRONTEND
tools=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# sudo and su -c run their command as given; apt-get notes its arguments and front end.
mkdir -p "$tmp/with-sudo" "$tmp/common"
cat > "$tmp/with-sudo/sudo" <<'STUB'
#!/bin/sh
echo "sudo" >> "$RECORD"; exec "$@"
STUB
cat > "$tmp/common/su" <<'STUB'
#!/bin/sh
[ "$1" = -c ] || exit 9
echo "su" >> "$RECORD"; exec sh -c "$2"
STUB
cat > "$tmp/common/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $* frontend=${DEBIAN_FRONTEND:-}" >> "$RECORD"
STUB
chmod +x "$tmp/with-sudo/sudo" "$tmp/common/su" "$tmp/common/apt-get"

# The system's directories without a sudo of their own: those holding sh and the tools.
base=$(dirname "$(command -v sh)"):$(dirname "$(command -v grep)")
command -v sudo > /dev/null && [ "$(dirname "$(command -v sudo)")" = "$(dirname "$(command -v sh)")" ] &&
  { echo "sudo sits beside sh here: skipped"; exit 77; }

for case in sudo su; do
  path=$tmp/common:$base
  [ $case = sudo ] && path=$tmp/with-sudo:$path
  export RECORD=$tmp/record.$case
  : > "$RECORD"
  line=$(PATH=$path QPACK_TOP=/nonexistent bash -c ". '$tools/deps.sh'; qpack_install_line cmake fonts-pc")
  case $line in "$case "*) ;; *) fail "$case: the line starts otherwise: $line" ;; esac
  PATH=$path bash -c "$line" || fail "$case: the line failed: $line"
  want="$case
apt-get update frontend=
apt-get install -y --no-install-recommends cmake fonts-pc frontend=noninteractive"
  [ "$(cat "$RECORD")" = "$want" ] || fail "$case: ran
$(cat "$RECORD")
instead of
$want"
done
echo "ok"
