#!/usr/bin/env bash
# Builds everything and runs every test: the web UI's type check and unit
# tests, then the backend under AddressSanitizer and UndefinedBehaviorSanitizer
# with warnings as errors, and the end-to-end tests of the real program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

(cd ui && npm run --silent typecheck && npm test --silent)

jobs=${QB_JOBS:-$(nproc)}
cmake --preset check >/dev/null
cmake --build --preset check -j "$jobs"
ctest --preset check -j "$jobs"

# The fuzz targets need clang; a short run in every test pass keeps them working.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_FUZZ_SECONDS=15 \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build/fuzz -j "$jobs" --target frontmatter_fuzz fts_query_fuzz
ctest --test-dir build/fuzz -R _fuzz -j "$jobs" --output-on-failure
