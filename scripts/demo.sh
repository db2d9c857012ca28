#!/usr/bin/env bash
# The main job: builds corvane and runs it inside the stand-in queue manager.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo
echo "corvane built: build/release/lib/corvane.so"
nm -D --defined-only build/release/lib/corvane.so | awk '{print "  exports " $3}'
