#!/usr/bin/env bash
# The floors of the source tree, lowest first: a file may include headers of
# its own folder and of the folders below it, never of one above. inflate is
# a unit of its own and includes nothing of the library.
set -euo pipefail
src=$1
floors=(base inflate pdf crypt decode text content sanitize api)
rank() {
  local i
  for i in "${!floors[@]}"; do
    if [ "${floors[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}
bad=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  case $rel in
    inflate/*) folder=inflate ;;
    inkveil/*) folder=${rel#inkveil/}; folder=${folder%%/*} ;;
    *) continue ;;
  esac
  own=$(rank "$folder")
  while IFS= read -r inc; do
    target=${inc%%/*}
    [ "$target" = "$inc" ] && continue  # inkveil.h, the public interface
    [ "$folder" = inflate ] && [ "$target" != inflate ] && { echo "$rel includes $inc"; bad=1; continue; }
    r=$(rank "$target")
    if [ "$r" -lt 0 ] || [ "$r" -gt "$own" ]; then
      echo "$rel includes $inc, which is above it"
      bad=1
    fi
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp')
[ "$bad" = 0 ] && echo "floors ok"
exit "$bad"
