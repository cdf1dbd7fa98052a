#!/usr/bin/env bash
# Builds the test tree (the `test` preset: AddressSanitizer and UndefinedBehaviorSanitizer on,
# build/test) and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
cd "$root"
cmake --preset test >/dev/null
cmake --build --preset test
exec ctest --preset test --parallel "$(nproc)" "$@"
