#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh          the default build
#   scripts/test.sh asan     under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh tsan     the threaded tests under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
