#!/usr/bin/env bash
# The hardening of what is installed: full RELRO (a GNU_RELRO segment and
# immediate binding), the stack protector (a call of __stack_chk_fail) and
# _FORTIFY_SOURCE (checked variants of the C library's functions, *_chk).
# Stack-clash protection leaves no mark in the binary to look for.
#
#   check_hardening.sh FILE... [--no-fortify]
# --no-fortify: the build does not optimise, so _FORTIFY_SOURCE is off.
set -euo pipefail
fortify=1
files=()
for a in "$@"; do
  if [ "$a" = --no-fortify ]; then fortify=0; else files+=("$a"); fi
done
bad=0
for f in "${files[@]}"; do
  segments=$(readelf -lW "$f")
  dynamic=$(readelf -dW "$f")
  symbols=$(readelf --dyn-syms -W "$f")
  grep -q GNU_RELRO <<<"$segments" || { echo "$f: no GNU_RELRO segment"; bad=1; }
  grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || { echo "$f: not linked with -z now"; bad=1; }
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$f: no stack protector"; bad=1; }
  if [ "$fortify" = 1 ] && ! grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols"; then
    echo "$f: no _FORTIFY_SOURCE checks"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "hardening ok: ${files[*]}"
exit "$bad"
