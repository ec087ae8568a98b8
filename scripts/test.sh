#!/usr/bin/env bash
# Builds everything and runs every test: the web UI's type check and unit
# tests, then the backend under AddressSanitizer and UndefinedBehaviorSanitizer
# with warnings as errors, and the end-to-end tests of the real program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

(cd ui && npm run --silent typecheck && npm test --silent)

jobs=$(nproc)
cmake --preset check >/dev/null
cmake --build --preset check -j "$jobs"
ctest --preset check -j "$jobs"
