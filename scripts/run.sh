#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display (no X11 or
# Wayland session) it runs inside a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev -DVANTREL_TESTS=OFF
cmake --build --preset dev --target vantrel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a build/dev/src/vantrel "$@"
fi
exec build/dev/src/vantrel "$@"
