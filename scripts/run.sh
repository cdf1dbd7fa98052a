#!/usr/bin/env bash
# Builds a Release tree and starts the program, optionally on a file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
# The `release` preset (build/release).
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release)
exec "$root/build/release/bin/quorvel-scrivet" "$@"
