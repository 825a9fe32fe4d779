#!/usr/bin/env bash
# Sets up, builds and installs the module and its host program into out/,
# then shows the settings of the shipped samples through the installed framework.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
cmake --install build/default --prefix out >/dev/null

out/bin/mpa-config info
out/bin/mpa-config show samples/settings.cfg
