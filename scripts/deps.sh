#!/usr/bin/env bash
# Installs the Debian packages orvantis needs to build, run and test.
# Only missing packages are installed, so running it again is cheap and safe.
set -euo pipefail

# Everything the project needs, in one place.
PACKAGES=(
    cmake ninja-build g++ clang pkg-config
    qt6-base-dev libgl-dev libqt6sql6-mysql
    libmariadb-dev mariadb-server mariadb-client
    libsodium-dev libsecret-1-dev
    libgtest-dev
    fonts-liberation2
    qt6-translations-l10n
    python3
    xvfb xauth
    libclang-rt-14-dev
    valgrind
)

export DEBIAN_FRONTEND=noninteractive

# Root runs apt directly; anyone else goes through sudo.
SUDO=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || {
        echo "deps.sh: not root and sudo is missing; install as root: ${PACKAGES[*]}" >&2
        exit 1
    }
    SUDO=(sudo DEBIAN_FRONTEND=noninteractive)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
    echo "deps.sh: all ${#PACKAGES[@]} packages already installed"
    exit 0
fi

echo "deps.sh: installing: ${missing[*]}"

# The mariadb-server package would start a system server on 3306 and the
# default socket. The tests run their own server (tests/server/start.sh) and
# the sandbox is started on demand (scripts/sandbox.sh), so keep services from
# starting during this install via Debian's policy-rc.d hook, unless the
# machine already has one (containers usually do).
POLICY=/usr/sbin/policy-rc.d
added_policy=0
cleanup() {
    if ((added_policy)); then
        "${SUDO[@]}" rm -f "$POLICY"
    fi
}
trap cleanup EXIT
if [[ ! -e "$POLICY" ]]; then
    printf '#!/bin/sh\n# temporary, added by orvantis scripts/deps.sh\nexit 101\n' |
        "${SUDO[@]}" tee "$POLICY" >/dev/null
    "${SUDO[@]}" chmod 755 "$POLICY"
    added_policy=1
fi

"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "deps.sh: done"
