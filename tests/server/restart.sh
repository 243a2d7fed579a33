#!/usr/bin/env bash
# Starts the plain test server of STATEDIR again on the same datadir, port and
# socket (from server.env), e.g. after a test killed it with SIGKILL, waits
# until it answers and records the new pid as ORVANTIS_TEST_PID. The TLS
# server is left as it is.
#
# Usage: tests/server/restart.sh STATEDIR
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
# Reuse start.sh's launch options and wait loop so both stay identical.
# shellcheck source=tests/server/start.sh
source "$here/start.sh"

[[ $# -eq 1 && -n "$1" ]] || orv_die "usage: $0 STATEDIR"
statedir=$(orv_abspath "$1")
orv_read_env "$statedir/server.env" || orv_die "no $statedir/server.env: run start.sh first"
port=${ORV_ENV[ORVANTIS_TEST_PORT]-}
socket=${ORV_ENV[ORVANTIS_TEST_SOCKET]-}
[[ -n "$port" && -n "$socket" && -d "$statedir/data/mysql" ]] ||
    orv_die "incomplete state in $statedir: run start.sh first"

# Still running (restart without a crash)? Stop it cleanly first.
bash "$here/stop.sh" "$statedir" plain >/dev/null
umask 077
mkdir -p -- "$statedir/tmp" "$(dirname -- "$socket")"

t0=$SECONDS
rc=0
orv_launch_and_wait "$statedir" "$port" "$socket" || rc=$?
if ((rc == 2)); then
    orv_die "port $port is now used by another process; cannot restart on the same port"
elif ((rc != 0)); then
    orv_die "could not restart mariadbd (log: $statedir/error.log)"
fi

ORV_ENV[ORVANTIS_TEST_PID]=$ORV_PID
orv_write_env "$statedir/server.env"
orv_log "MariaDB restarted on 127.0.0.1:$port (pid $ORV_PID) in $((SECONDS - t0))s"
