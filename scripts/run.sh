#!/usr/bin/env bash
# Sets up, builds and installs the module, the stream parser and the host
# program into out/, then runs the installed mpa-config on the shipped samples:
# the settings of a configuration file, and those imported from a media clip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
cmake --install build/default --prefix out >/dev/null

out/bin/mpa-config info
echo
echo "samples/settings.cfg:"
out/bin/mpa-config show samples/settings.cfg
echo
echo "samples/clip.mpg, imported into out/clip.cfg:"
out/bin/mpa-config import samples/clip.mpg out/clip.cfg
out/bin/mpa-config show out/clip.cfg
