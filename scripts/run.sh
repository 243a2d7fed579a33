#!/usr/bin/env bash
# The README's run command: install dependencies, configure (once) and build
# like scripts/test.sh (same build folder), make sure a local MariaDB answers
# (scripts/sandbox.sh), then start orvantis. Extra arguments go to orvantis.
set -euo pipefail

cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh

if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build

# The program's defaults (localhost, 3306, root, no password) need a server.
bash scripts/sandbox.sh

APP=build/app/orvantis
[[ -x "$APP" ]] || {
    echo "run.sh: $APP was not built" >&2
    exit 1
}

# Without any display, run on a virtual X server so it still starts
# (nothing is visible then).
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run.sh: neither DISPLAY nor WAYLAND_DISPLAY is set; starting orvantis under xvfb-run (invisible)"
    exec xvfb-run -a "$APP" "$@"
fi
exec "$APP" "$@"
