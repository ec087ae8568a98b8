#!/usr/bin/env bash
# Builds the app and starts it; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
program=build/release/src/quillbeacon
if [[ ! -x $program ]]; then
  echo "run-app: the desktop program is not part of this build yet; only the backend library and its tests exist." >&2
  exit 1
fi
exec "$program" "$@"
