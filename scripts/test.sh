#!/usr/bin/env bash
# Builds the test tree (AddressSanitizer and UndefinedBehaviorSanitizer on) and
# runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DSCRIVET_SANITIZE=ON -DSCRIVET_TESTS=ON >/dev/null
cmake --build "$root/build/test"
cd "$root/build/test"
exec ctest --output-on-failure --parallel "$(nproc)" "$@"
