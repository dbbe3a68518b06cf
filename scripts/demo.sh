#!/usr/bin/env bash
# Builds inkveil and runs it on the bundled sample: counts, then redacts,
# the word "Confidential" in examples/sample.pdf.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target inkveil_cli
echo "matches of \"Confidential\" in examples/sample.pdf:"
./build/tools/inkveil count examples/sample.pdf Confidential
if ./build/tools/inkveil text examples/sample.pdf build/sample-redacted.pdf Confidential; then
  echo "redacted copy written to build/sample-redacted.pdf"
fi
