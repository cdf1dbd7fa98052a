#!/usr/bin/env bash
# Builds a Release tree and starts the program, optionally on a file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSCRIVET_TESTS=OFF -DSCRIVET_BENCH=OFF >/dev/null
cmake --build "$root/build/release"
exec "$root/build/release/bin/quorvel-scrivet" "$@"
