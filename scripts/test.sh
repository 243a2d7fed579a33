#!/usr/bin/env bash
# The README's test command: install dependencies, configure (once), build,
# then run the whole test suite with ctest. Extra arguments go to ctest,
# e.g. scripts/test.sh -R sql -j2. Exits with ctest's status.
set -euo pipefail

cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh

# Configure only once; later runs reuse the build folder (ninja re-runs cmake
# by itself when CMake files change).
if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build

exec ctest --test-dir build --output-on-failure "$@"
