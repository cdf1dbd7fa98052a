#!/usr/bin/env bash
# Builds a Release tree and starts the program on the given file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
# The `release` preset (build/release).
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release)
probe="$root/build/release/bin/scrivet-probe"
# A file name alone shows what the engine reads of it; anything else goes to the probe as is.
if [[ $# -eq 1 && -f "$1" ]]; then
    exec "$probe" info "$1"
fi
exec "$probe" "$@"
