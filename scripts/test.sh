#!/usr/bin/env bash
# Builds everything and runs every test: the backend under AddressSanitizer
# and UndefinedBehaviorSanitizer with warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset check >/dev/null
cmake --build --preset check -j "$jobs"
ctest --preset check -j "$jobs"
