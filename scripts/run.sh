#!/usr/bin/env bash
# Sets up, builds and installs the module, the stream parser and the host
# program into out/, then runs the installed mpa-config on the shipped samples:
# the settings of a configuration file, and those imported from a media clip.
# The preset `run` (build/run) builds what is installed and nothing else: no
# tests, no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset run >/dev/null
cmake --build --preset run
cmake --install build/run --prefix out >/dev/null

out/bin/mpa-config info
echo
echo "samples/settings.cfg:"
out/bin/mpa-config show samples/settings.cfg
echo
echo "samples/clip.mpg, imported into out/clip.cfg:"
out/bin/mpa-config import samples/clip.mpg out/clip.cfg
out/bin/mpa-config show out/clip.cfg
