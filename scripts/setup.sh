#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine. Quick when all is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

# The machine image brings Node.js with npm; Debian's own only when it lacks them.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web UI and the end-to-end test driver each pin their npm packages.
for project in ui tests/e2e; do
  lock="$root/$project/package-lock.json"
  [[ -f $lock ]] || continue
  stamp="$root/$project/node_modules/.installed-lock"
  if ! cmp -s "$lock" "$stamp" 2>/dev/null; then
    (cd "$root/$project" && npm ci --no-audit --no-fund)
    cp "$lock" "$stamp"
  fi
done
