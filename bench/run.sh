#!/usr/bin/env bash
# The benchmark in one command: installs what is missing, builds, and runs it.
#   bash bench/run.sh [--quick] [--keep-server]
set -euo pipefail
cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh
if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target orvantis-bench
exec build/bench/orvantis-bench "$@"
