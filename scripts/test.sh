#!/usr/bin/env bash
# The README's test command: install the run-time, development and test packages, configure
# build/ with the tests and the benchmark, build everything, then run the whole test suite
# with ctest. Extra arguments go to ctest, e.g. scripts/test.sh -R sql -j2, or -LE stress to
# leave out the slow stress cases. Exits with ctest's status.
set -euo pipefail

cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh test

# Configure once; later runs reuse the build folder (ninja re-runs cmake by itself when CMake
# files change). A folder scripts/run.sh configured for the program alone gets the tests and
# the benchmark switched on.
# CI sets ORVANTIS_WERROR=ON: the build folder is then (re)configured with warnings as errors.
werror=()
[[ -n "${ORVANTIS_WERROR:-}" ]] && werror=(-DORVANTIS_WERROR="$ORVANTIS_WERROR")
if [[ ! -f build/CMakeCache.txt || ${#werror[@]} -gt 0 ]] ||
    ! grep -qx 'ORVANTIS_TESTS:BOOL=ON' build/CMakeCache.txt ||
    ! grep -qx 'ORVANTIS_BENCH:BOOL=ON' build/CMakeCache.txt; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTIS_TESTS=ON -DORVANTIS_BENCH=ON "${werror[@]}"
fi
cmake --build build

exec ctest --test-dir build --output-on-failure "$@"
