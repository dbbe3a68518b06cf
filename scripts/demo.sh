#!/usr/bin/env bash
# Builds inkveil and runs it on the bundled sample: counts the word
# "Confidential" in examples/sample.pdf, then writes a copy without it and
# says where the copy went.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target inkveil_cli
n=$(build/tools/inkveil count examples/sample.pdf Confidential)
echo "examples/sample.pdf shows \"Confidential\" $n times"
build/tools/inkveil redact examples/sample.pdf -o build/sample-redacted.pdf --text Confidential
echo "redacted copy written to $PWD/build/sample-redacted.pdf"
echo "(it shows the word $(build/tools/inkveil count build/sample-redacted.pdf Confidential) times)"
