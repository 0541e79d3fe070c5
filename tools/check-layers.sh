#!/usr/bin/env bash
# check-layers.sh [TOP]: fails on an #include that climbs the house's floors.
# Programs stand on screenlib, screenlib on platform; a program never includes another
# program (viewshell may use groupapp's device menu, the one piece the two share).
# Tests, test support, benchmarks and fuzz targets stand above everything.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top" || exit 2

# folder: the include prefixes its code may use, besides its own folder and system headers.
allowed_for() {
  case $1 in
    platform/*)      echo "platform/" ;;
    screenlib/*)     echo "platform/ screenlib/" ;;
    app/*)           echo "platform/ screenlib/" ;;
    viewshell/*)     echo "platform/ screenlib/ app/device_menu.h" ;;
    glint/*)         echo "platform/" ;;
    picview/*)       echo "platform/" ;;
    screentest/*)    echo "platform/" ;;
    qwin/*)          echo "platform/" ;;
    serve/*)         echo "platform/" ;;
    pack/packtool/*) echo "platform/" ;;
    testkit/*)       echo "platform/ pack/packtool/" ;;
    *)               echo "*" ;;
  esac
}

own_room() {  # the prefix a file may always include from: its top folder (pack/packtool for the pack tool)
  case $1 in
    platform/*) echo "platform/" ;;
    pack/packtool/*) echo "pack/packtool/" ;;
    *) echo "${1%%/*}/" ;;
  esac
}

is_test_support() {
  case $1 in
    *_test.cpp|*_test.h|*/test_*.h|*/test_*.cpp|*/frame_log.h) return 0 ;;
    bench/*|fuzz/*|tests/*) return 0 ;;
  esac
  return 1
}

status=0
while IFS= read -r file; do
  is_test_support "$file" && continue
  allowed=$(allowed_for "$file")
  [ "$allowed" = "*" ] && continue
  own=$(own_room "$file")
  while IFS= read -r line; do
    inc=${line#*\"}; inc=${inc%%\"*}
    case $inc in */*) ;; *) continue ;; esac     # a header beside the file
    ok=0
    case $inc in "$own"*) ok=1 ;; esac
    for a in $allowed; do
      case $inc in "$a"*) ok=1 ;; esac
    done
    if [ $ok -eq 0 ]; then
      echo "$file: #include \"$inc\" climbs out of its floor (allowed: $own $allowed)"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find platform screenlib app viewshell glint picview screentest qwin serve pack/packtool testkit \
           -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
[ $status -eq 0 ] && echo "layers: no include climbs"
exit $status
