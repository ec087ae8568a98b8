#!/usr/bin/env bash
# Builds the app and starts it; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
program=build/release/bin/quillbeacon
if [[ ! -x $program ]]; then
  echo "run-app: $program was not built; the desktop program needs ui/package.json." >&2
  exit 1
fi
exec "$program" "$@"
