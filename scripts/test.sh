#!/usr/bin/env bash
# Builds everything and runs every test: the web UI's type check and unit
# tests, then the backend under AddressSanitizer and UndefinedBehaviorSanitizer
# with warnings as errors, and the end-to-end tests of the real program.
#
# `scripts/test.sh --unit` is the quick loop while developing: it builds the
# same way and runs the unit tests only, leaving out the end-to-end tests,
# the benchmarks and the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

case "${1:-}" in
  "") unit_only=false ;;
  --unit) unit_only=true ;;
  *) echo "usage: scripts/test.sh [--unit]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

# The build type-checks the web UI as well, so the quick loop skips the
# separate check.
if $unit_only; then (cd ui && npm test --silent); else (cd ui && npm run --silent typecheck && npm test --silent); fi

jobs=${QB_JOBS:-$(nproc)}
cmake --preset check >/dev/null
cmake --build --preset check -j "$jobs"
if $unit_only; then
  ctest --preset check -j "$jobs" --label-exclude 'e2e|bench'
  exit 0
fi
ctest --preset check -j "$jobs"

# The fuzz targets need clang; a short run in every test pass keeps them working.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_FUZZ_SECONDS=15 \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build/fuzz -j "$jobs" --target frontmatter_fuzz fts_query_fuzz
ctest --test-dir build/fuzz -R _fuzz -j "$jobs" --output-on-failure
