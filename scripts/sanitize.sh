#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test there; any sanitizer report fails the run. Extra arguments go
# to ctest (CI passes -j2 -LE stress).
# Leaks are not checked here (detect_leaks=0): the windowing libraries keep caches until exit
# that LeakSanitizer would report as leaks of ours. Leaks are checked elsewhere: the test
# db_tests_valgrind of the normal build (scripts/test.sh; it is left out of this build) runs the
# database tests under valgrind, and scripts/fuzz.sh runs the fuzzers with LeakSanitizer on.
set -euo pipefail
cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh test
# CI sets ORVANTIS_WERROR=ON: the build folder is then (re)configured with warnings as errors.
werror=()
[[ -n "${ORVANTIS_WERROR:-}" ]] && werror=(-DORVANTIS_WERROR="$ORVANTIS_WERROR")
if [[ ! -f build-asan/CMakeCache.txt || ${#werror[@]} -gt 0 ]]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTIS_SANITIZE=ON -DORVANTIS_BENCH=OFF "${werror[@]}"
fi
cmake --build build-asan

# allocator_may_return_null: a hostile server's column count makes the client library ask for
# hundreds of gigabytes, which it must be told it cannot have, as in a normal build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec ctest --test-dir build-asan --output-on-failure "$@"
