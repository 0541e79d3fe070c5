#!/usr/bin/env bash
# dist/make-deb.sh [BUILD_DIR] [OUT_DIR]: builds the Debian package of the pack from a built
# tree (default build/, out build/deb/), with its dependencies worked out by dpkg-shlibdeps,
# then lists it with dpkg-deb -c and checks it with lintian when lintian is installed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${1:-$top/build}")
out=$(mkdir -p "${2:-$build/deb}" && readlink -f "${2:-$build/deb}")
for tool in dpkg-deb dpkg-shlibdeps strip; do
  command -v "$tool" >/dev/null || { echo "make-deb: $tool is missing (apt-get install dpkg-dev binutils)" >&2; exit 1; }
done

[ -f "$build/CMakeCache.txt" ] || { echo "make-deb: no configured build in $build" >&2; exit 1; }
# Built first: a changed CMakeLists reconfigures the build, and the version is read after.
cmake --build "$build" >/dev/null
# The one version: the top CMakeLists' project version (the build configured from it).
version=$(sed -n 's/^project(qpack VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ "$version" = "$built" ] ||
  { echo "make-deb: $build is not configured from $top (version '$built', not '$version')" >&2; exit 1; }
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/root"

# The pack comes from the build's staging of its sources, never from the run directory.
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
answers=$(find "$stage" -name 'q-app[0-9]*.txt')
[ -z "$answers" ] || { echo "make-deb: answer files would be shipped: $answers" >&2; exit 1; }

doc="$stage/usr/share/doc/qpack"
# Debian's layout: stripped programs, compressed manuals and changelog, a copyright file.
elves=()
while IFS= read -r -d '' f; do
  if head -c 4 "$f" | grep -q 'ELF'; then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    elves+=("$f")
  fi
done < <(find "$stage" -type f -perm -u+x -print0)
gzip -9n "$stage"/usr/share/man/man1/*.1
gzip -9nc "$top/dist/changelog" >"$doc/changelog.gz"
cp "$top/dist/copyright" "$doc/copyright"
chmod 644 "$doc/copyright" "$doc/changelog.gz"

# dpkg-shlibdeps reads the package's control file; a minimal one is enough.
mkdir -p "$work/src/debian"
printf 'Source: qpack\n\nPackage: qpack\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Libraries the programs load only when they need them (audio, the window) are not seen by
# dpkg-shlibdeps; they are recommended, so a machine without them still runs the pack.
recommends=$(cat "$top/dist/recommends" 2>/dev/null | tr '\n' ' ' | sed 's/ *$//; s/ \+/, /g')

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
{
  echo "Package: qpack"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: Quark Info Pack Team <qpack-team@example.org>"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  [ -n "$recommends" ] && echo "Recommends: $recommends"
  echo "Section: misc"
  echo "Priority: optional"
  echo "Description: art group's DOS info pack for the terminal"
  echo " The [Q] info pack of an art group, rebuilt for Linux terminals: the viewer"
  echo " shell (ANSI screens, texts, pictures and MOD music), the application program"
  echo " with its forms, and glint, a viewer for ANSI art that is also a tool of its"
  echo " own. They draw an 80-column colour text screen with the PC's characters and"
  echo " the VGA colours. The qpack launcher gives every user a pack of their own."
} >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 755 {} +

deb="$out/qpack_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
dpkg-deb -c "$deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
else
  echo "make-deb: lintian is not installed; the package was not checked" >&2
fi
