#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its committed
# corpus (tests/fuzz/corpus/<name>); new inputs go to a scratch folder, not the repository.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."
seconds=${1:-20}

bash scripts/deps.sh test
# CI sets ORVANTIS_WERROR=ON: the build folder is then (re)configured with warnings as errors.
werror=()
[[ -n "${ORVANTIS_WERROR:-}" ]] && werror=(-DORVANTIS_WERROR="$ORVANTIS_WERROR")
if [[ ! -f build-fuzz/CMakeCache.txt || ${#werror[@]} -gt 0 ]]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANTIS_FUZZ=ON -DORVANTIS_TESTS=OFF -DORVANTIS_BENCH=OFF "${werror[@]}"
fi
cmake --build build-fuzz --target all

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# An input that breaks a target is kept here (the scratch folder goes at exit).
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
status=0
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    [[ -f "$fuzzer" && -x "$fuzzer" ]] || continue
    name=$(basename "$fuzzer")
    corpus=tests/fuzz/corpus/${name#fuzz_}
    mkdir -p "$scratch/$name"
    echo "== $name: ${seconds}s"
    if ! QT_QPA_PLATFORM=offscreen "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$corpus" 2>"$scratch/$name.log"; then
        tail -n 60 "$scratch/$name.log"
        status=1
    else
        grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$scratch/$name.log" || true
    fi
done
exit $status
