#!/bin/sh
# The Debian package as it is built from a tree someone has run the programs in: the pack in
# it is the build's staging of the sources (answer files and other files of the run
# directory stay out), and it carries the top CMakeLists' version everywhere.
# package_test.sh SOURCE_DIR BUILD_DIR
set -u
top=$1 build=$2
for tool in dpkg-deb dpkg-shlibdeps strip; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
tmp=$(mktemp -d)
run="$build/pack"
# What a developer's runs leave in the run directory (names no other test uses).
planted="$run/q-app9.txt $run/.qpack-run-only"
trap 'rm -rf "$tmp"; rm -f $planted' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
printf 'NAME: A. Developer\r\nPHONE: 555 0199\r\n' >"$run/q-app9.txt"
echo "from a run" >"$run/.qpack-run-only"

"$top/dist/make-deb.sh" "$build" "$tmp/out" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "make-deb"; }
deb=$(ls "$tmp"/out/*.deb) || fail "no package"
dpkg-deb -x "$deb" "$tmp/root"
pack="$tmp/root/usr/share/qpack/pack"

shipped=$(cd "$pack" && ls -A | sort)
want=$(cd "$build/pack-stage" && ls -A | grep -vx -e q-scroll.q -e q-vga.q | sort)
[ "$shipped" = "$want" ] || fail "the pack holds: $shipped; the staging: $want"
find "$tmp/root" -name 'q-app[0-9]*.txt' | grep -q . && fail "answer files shipped"
for f in $want; do
  cmp -s "$pack/$f" "$build/pack-stage/$f" || fail "$f differs from the staged one"
done

version=$(sed -n 's/^project(qpack VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
case "$deb" in *"_${version}_"*) ;; *) fail "package named $deb" ;; esac
[ "$("$tmp/root/usr/bin/glint" --version)" = "glint $version" ] || fail "glint --version"
[ "$(XDG_DATA_HOME="$tmp/data" "$tmp/root/usr/bin/qpack" --version)" = "qpack $version" ] || fail "qpack --version"
for page in glint qpack; do
  zcat "$tmp/root/usr/share/man/man1/$page.1.gz" | head -n 1 | grep -q "\"qpack $version\"" || fail "$page.1 version"
done
echo "package contents: all checks passed"
