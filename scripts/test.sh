#!/usr/bin/env bash
# Builds inkveil and runs every test.
#   bash scripts/test.sh             ordinary build in build/
#   bash scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
# The project's own runs fail on any warning (INKVEIL_WERROR); a plain
# cmake build only shows them.
dir=build
flags=(-DINKVEIL_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DINKVEIL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
