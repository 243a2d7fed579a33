#!/usr/bin/env bash
# Builds the tests that talk to the server with ThreadSanitizer in build-tsan/ and runs them: the
# database layer's tests, the logins against the stand-in server, the conversation and
# dying-server tests, and the loopback relay's. A data race, a lock-order inversion or any other
# report fails the run. Extra arguments go to ctest (CI passes -j2); the stress cases are always
# left out.
#
# The toolkit and the client library are not instrumented, so their own synchronisation is
# invisible to the sanitizer; tests/tsan.supp lists what it reports inside them for that reason,
# each entry with the reason. Nothing in it covers the program's own code, and tsan_canary, a
# deliberate race of ours reached through the toolkit, must be reported for the run to pass.
set -euo pipefail
cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

TESTS=(db_tests login_tests reliability_conversation_tests reliability_dying_tests relay_tests tsan_canary)

bash scripts/deps.sh test
# CI sets ORVANTIS_WERROR=ON: the build folder is then (re)configured with warnings as errors.
werror=()
[[ -n "${ORVANTIS_WERROR:-}" ]] && werror=(-DORVANTIS_WERROR="$ORVANTIS_WERROR")
if [[ ! -f build-tsan/CMakeCache.txt || ${#werror[@]} -gt 0 ]]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTIS_TSAN=ON -DORVANTIS_BENCH=OFF "${werror[@]}"
fi
# Only what the selected tests need: the other test programs would only cost build time here.
cmake --build build-tsan --parallel "${ORVANTIS_BUILD_JOBS:-$(nproc)}" --target "${TESTS[@]}"

# die_after_fork=0: QProcess (the tests restart the server through a script) starts a child with a
# vfork-style clone that shares the parent's memory until exec, so what the sanitizer records for
# the child lands in the test program itself, which would then be stopped at its next new thread
# as a "forked child". The child only execs.
# allocator_may_return_null: a hostile server's column count makes the client library ask for
# hundreds of gigabytes, which it must be told it cannot have, as in a normal build.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4:die_after_fork=0:allocator_may_return_null=1:suppressions=$PWD/tests/tsan.supp}
pattern="^($(IFS='|' && echo "${TESTS[*]}"))\$"
exec ctest --test-dir build-tsan --output-on-failure -R "$pattern" -LE stress "$@"
