#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for dpkg-query, apt-get, systemctl and sudo, so the cases
# can be played on any machine without installing anything: a server package it installs
# ends up with its service disabled and never started, one that was there is never touched, the
# machine's own policy-rc.d stays as it was, and the one it adds is gone however it ends.
#   tests/setup/deps_test.sh PATH/TO/scripts/deps.sh
set -uo pipefail
DEPS=$(realpath -- "$1")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/bin"
# Installed packages are files in $STATE/installed; the stand-in apt-get plays the server
# package's maintainer script: enable the service, then start it unless policy-rc.d says 101.
cat >"$work/bin/dpkg-query" <<'S'
#!/bin/bash
pkg=${!#}
[[ -e "$STATE/installed/$pkg" ]] || exit 1
printf 'install ok installed'
S
cat >"$work/bin/apt-get" <<'S'
#!/bin/bash
echo "apt-get $*" >>"$STATE/calls"
[[ "$1" == install ]] || exit 0
for pkg in "$@"; do
    [[ "$pkg" == -* || "$pkg" == install ]] && continue
    if [[ "$pkg" == mariadb-server ]]; then
        touch "$STATE/enabled"
        touch "$STATE/apt-running"
        # Held here until the test lets go (or kills us).
        for _ in $(seq 300); do [[ -e "$STATE/hold" ]] || break; sleep 0.1; done
        rc=0
        [[ -x "$ORVANTIS_POLICY_RC_D" ]] && { "$ORVANTIS_POLICY_RC_D" mariadb start; rc=$?; }
        ((rc == 101)) || touch "$STATE/started"
    fi
    touch "$STATE/installed/$pkg"
done
S
cat >"$work/bin/systemctl" <<'S'
#!/bin/bash
echo "systemctl $*" >>"$STATE/calls"
[[ "$1 $2" == "disable mariadb.service" ]] && rm -f "$STATE/enabled"
exit 0
S
cat >"$work/bin/sudo" <<'S'
#!/bin/bash
while [[ "$1" == *=* ]]; do export "$1"; shift; done
exec "$@"
S
chmod +x "$work/bin/"*

ALL_PACKAGES=$(sed -n '/^RUN_PACKAGES=(/,/^)/p;/^TEST_PACKAGES=(/,/^)/p' "$DEPS" | grep -v '=\|^)' | tr -s ' \n' '\n' | grep -v '^$')

# fresh CASE [PACKAGES_ALREADY_INSTALLED...]: a new machine state for one case.
fresh() {
    export STATE="$work/$1"
    shift
    mkdir -p "$STATE/installed"
    local p
    for p in "$@"; do touch "$STATE/installed/$p"; done
    export ORVANTIS_POLICY_RC_D="$STATE/policy-rc.d"
}
run_deps() { PATH="$work/bin:$PATH" bash "$DEPS" test >"$STATE/out" 2>&1; }

# A new server package: installed, its service never started and left disabled, no policy-rc.d.
fresh new
run_deps || fail "new server: deps.sh failed: $(cat "$STATE/out")"
[[ -e "$STATE/installed/mariadb-server" ]] || fail "new server: mariadb-server was not installed"
[[ ! -e "$STATE/started" ]] || fail "new server: the service was started during the install"
[[ ! -e "$STATE/enabled" ]] || fail "new server: the service was left enabled"
grep -qx 'systemctl disable mariadb.service' "$STATE/calls" || fail "new server: no systemctl disable"
[[ ! -e "$ORVANTIS_POLICY_RC_D" ]] || fail "new server: policy-rc.d left behind"
for p in $ALL_PACKAGES; do [[ -e "$STATE/installed/$p" ]] || fail "new server: $p not installed"; done

# The run set leaves out the test packages.
fresh runonly
PATH="$work/bin:$PATH" bash "$DEPS" run >"$STATE/out" 2>&1 || fail "run set: deps.sh failed"
[[ -e "$STATE/installed/qt6-base-dev" && -e "$STATE/installed/mariadb-server" ]] || fail "run set: run-time packages missing"
for p in libgtest-dev valgrind clang xvfb; do
    [[ ! -e "$STATE/installed/$p" ]] || fail "run set: installed the test package $p"
done

# Everything already there: nothing installed, nothing asked of sudo or systemctl.
# shellcheck disable=SC2086
fresh complete $ALL_PACKAGES
run_deps || fail "complete: deps.sh failed"
[[ ! -e "$STATE/calls" ]] || fail "complete: called $(cat "$STATE/calls")"

# A server the machine already had: its service is never touched, no policy-rc.d is added.
fresh had-server mariadb-server
touch "$STATE/enabled"
run_deps || fail "had server: deps.sh failed"
! grep -q '^systemctl' "$STATE/calls" || fail "had server: systemctl was called: $(grep systemctl "$STATE/calls")"
[[ -e "$STATE/enabled" ]] || fail "had server: the user's service was disabled"
[[ ! -e "$ORVANTIS_POLICY_RC_D" ]] || fail "had server: policy-rc.d added"

# The machine's own policy-rc.d is used and kept byte for byte.
fresh own-policy
printf '#!/bin/sh\n# the machine s own\nexit 101\n' >"$ORVANTIS_POLICY_RC_D"
chmod 755 "$ORVANTIS_POLICY_RC_D"
cp "$ORVANTIS_POLICY_RC_D" "$STATE/policy.orig"
run_deps || fail "own policy: deps.sh failed"
cmp -s "$ORVANTIS_POLICY_RC_D" "$STATE/policy.orig" || fail "own policy: the machine's policy-rc.d changed or went"
[[ ! -e "$STATE/started" ]] || fail "own policy: the service was started"

# Killed half-way (the terminal's signal reaches the whole process group): the policy-rc.d
# that blocked services during the install is gone.
for sig in TERM HUP INT; do
    fresh "killed-$sig"
    touch "$STATE/hold"
    (
        set -m # its own process group, and SIGINT not ignored as in a background job
        PATH="$work/bin:$PATH" bash "$DEPS" test >"$STATE/out" 2>&1 &
        echo $! >"$STATE/pid"
        wait
    ) &
    for _ in $(seq 100); do [[ -e "$STATE/apt-running" ]] && break; sleep 0.1; done
    pid=$(cat "$STATE/pid")
    [[ -e "$STATE/apt-running" ]] || fail "$sig: the install never started"
    [[ -x "$ORVANTIS_POLICY_RC_D" ]] || fail "$sig: no policy-rc.d during the install"
    "$ORVANTIS_POLICY_RC_D" mariadb start
    (($? == 101)) || fail "$sig: policy-rc.d did not refuse while the install ran"
    kill "-$sig" -- "-$pid"
    wait
    [[ ! -e "$ORVANTIS_POLICY_RC_D" ]] || fail "$sig: policy-rc.d left behind after SIG$sig"
done

# SIGKILL runs no trap: what is left refuses nothing, and removes itself when next asked.
fresh killed-KILL
touch "$STATE/hold"
PATH="$work/bin:$PATH" setsid bash "$DEPS" test >"$STATE/out" 2>&1 &
pid=$!
for _ in $(seq 100); do [[ -e "$STATE/apt-running" ]] && break; sleep 0.1; done
kill -KILL -- "-$pid"
wait "$pid" 2>/dev/null
if [[ -e "$ORVANTIS_POLICY_RC_D" ]]; then
    "$ORVANTIS_POLICY_RC_D" mariadb start
    rc=$?
    ((rc == 0)) || fail "KILL: the policy-rc.d left behind still refuses (exit $rc)"
    [[ ! -e "$ORVANTIS_POLICY_RC_D" ]] || fail "KILL: the policy-rc.d left behind did not remove itself"
fi

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "all deps.sh cases passed"
