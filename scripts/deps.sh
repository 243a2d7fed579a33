#!/usr/bin/env bash
# Installs the Debian packages orvantis needs. Only missing packages are installed, so running
# it again is cheap, needs no sudo once everything is in, and is safe.
#   scripts/deps.sh run    what building and running the program needs (scripts/run.sh)
#   scripts/deps.sh test   that, plus what the tests, sanitizers, fuzzers and package need
#
# A mariadb-server package installed here is left with its system service disabled and
# stopped: the program's own sandbox (scripts/sandbox.sh) and the tests' throwaway server run
# as the user, and a system server enabled at boot would sit on the default socket and port
# without the user having asked for it. A server package that was already installed is never
# touched.
set -euo pipefail

# Building and running the program.
RUN_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev qt6-translations-l10n qcoro-qt6-dev
    libmariadb-dev mariadb-server mariadb-client
    libsodium-dev libsecret-1-dev
    fonts-liberation2
)
# The tests (GoogleTest, a virtual X server, python3 for the test server's port, openssl for
# its throwaway certificates and its library for the tests' stand-in server), the sanitizer and
# fuzzer builds (clang and its runtimes, gcc's ThreadSanitizer runtime), valgrind, and the
# Debian package (dpkg-shlibdeps and file, used by CPack).
TEST_PACKAGES=(
    clang libclang-rt-14-dev libtsan2
    openssl libssl-dev
    libgtest-dev
    valgrind
    xvfb xauth
    python3
    dpkg-dev file
    libqt6sql6-mysql
)

case "${1:-test}" in
run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

export DEBIAN_FRONTEND=noninteractive

installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]]
}

missing=()
for pkg in "${PACKAGES[@]}"; do
    installed "$pkg" || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
    echo "deps.sh: all ${#PACKAGES[@]} packages already installed"
    exit 0
fi

# Root runs apt directly; anyone else goes through sudo (only now that something is missing).
SUDO=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || {
        echo "deps.sh: not root and sudo is missing; install as root: ${missing[*]}" >&2
        exit 1
    }
    SUDO=(sudo DEBIAN_FRONTEND=noninteractive)
fi

server_is_new=0
for pkg in "${missing[@]}"; do
    [[ "$pkg" == mariadb-server ]] && server_is_new=1
done

echo "deps.sh: installing: ${missing[*]}"

# While a new server package is unpacked, Debian's policy-rc.d hook keeps its service from
# starting (the machine's own hook, when it has one, is left as it is). Ours must never outlive
# this script: the trap removes it on every exit we can see, and the hook itself stops refusing,
# and deletes itself, as soon as it finds this script gone (a SIGKILL runs no trap).
POLICY=${ORVANTIS_POLICY_RC_D:-/usr/sbin/policy-rc.d}
added_policy=0
remove_policy() {
    if ((added_policy)); then
        "${SUDO[@]}" rm -f -- "$POLICY"
        added_policy=0
    fi
}
trap remove_policy EXIT
trap 'remove_policy; trap - INT; kill -INT $$' INT
trap 'remove_policy; trap - TERM; kill -TERM $$' TERM
trap 'remove_policy; trap - HUP; kill -HUP $$' HUP

# Start time of a process (field 22 of /proc/PID/stat), so a reused pid is not taken for ours.
start_time() { sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }

if ((server_is_new)) && [[ ! -e "$POLICY" ]]; then
    me=$$
    my_start=$(start_time "$me")
    cat <<EOF | "${SUDO[@]}" tee "$POLICY" >/dev/null
#!/bin/sh
# Temporary, added by orvantis scripts/deps.sh (pid $me) while it installs packages: no
# service starts meanwhile. Once that script is gone this allows everything and removes itself.
if [ "\$(sed -e 's/^.*) //' /proc/$me/stat 2>/dev/null | cut -d' ' -f20)" = "$my_start" ]; then
    exit 101
fi
rm -f -- "\$0"
exit 0
EOF
    added_policy=1
    "${SUDO[@]}" chmod 755 "$POLICY"
fi

"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
remove_policy

if ((server_is_new)) && command -v systemctl >/dev/null; then
    # The package enabled its service for every boot; disabling works without a running
    # systemd (it only edits links), stopping only where systemd runs.
    "${SUDO[@]}" systemctl disable mariadb.service
    if [[ -d /run/systemd/system ]]; then
        "${SUDO[@]}" systemctl stop mariadb.service || true
    fi
    echo "deps.sh: the system mariadb.service is disabled and stopped; orvantis runs its own server"
fi
echo "deps.sh: done"
