#!/usr/bin/env bash
# Builds the test tree (the `test` preset: AddressSanitizer and UndefinedBehaviorSanitizer on,
# build/test) and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
cd "$root"
# Compiler cache: object files are shared between clones of the repository (paths are taken
# relative to the clone), so a second clone or a rebuild after a small change is quick.
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --preset test >/dev/null
cmake --build --preset test
# Half as many tests again as there are processors: a quarter of a test's time is spent waiting
# (for the outside tools it compares against, for an X server, for a child program to start),
# and a third test per two processors fills that time. Every test's time limit is several
# times what it takes on two processors, so the extra sharing stays far from any limit.
jobs=$(( $(nproc) * 3 / 2 ))
exec ctest --preset test --parallel "$(( jobs > 0 ? jobs : 1 ))" "$@"
