#!/usr/bin/env bash
# Stops the throwaway MariaDB server of STATEDIR (started by start.sh).
#
# Usage: tests/server/stop.sh STATEDIR
#
# Only the server's own pid is signalled (pid file, else server.env), and only
# after checking that the pid is a mariadbd running from this STATEDIR: never
# killall/pkill/service managers, which could hit a system or sandbox server.
# SIGTERM first, SIGKILL after ~30 s. Exit 0 when nothing (or nothing more)
# runs, so it is safe as a ctest cleanup fixture and to call twice.
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
# Shared helpers (orv_alive, orv_is_our_server, orv_read_env, ...).
# shellcheck source=tests/server/start.sh
source "$here/start.sh"

[[ $# -eq 1 && -n "$1" ]] || orv_die "usage: $0 STATEDIR"
statedir=$(orv_abspath "$1")
[[ -d "$statedir" ]] || exit 0

# Candidate pids: what the server wrote, and what start/restart recorded.
pids=()
if [[ -s "$statedir/mysqld.pid" ]]; then
    pids+=("$(tr -dc '0-9' <"$statedir/mysqld.pid")")
fi
if orv_read_env "$statedir/server.env"; then
    pids+=("${ORV_ENV[ORVANTIS_TEST_PID]-}")
fi

stopped=0
for pid in "${pids[@]}"; do
    [[ -n "$pid" ]] || continue
    orv_is_our_server "$pid" "$statedir" || continue
    kill -TERM "$pid" 2>/dev/null || true
    deadline=$((SECONDS + ${ORV_STOP_SECONDS:-30}))
    while orv_alive "$pid" && ((SECONDS < deadline)); do
        sleep 0.2
    done
    if orv_alive "$pid"; then
        echo "tests/server: pid $pid ignored SIGTERM for ${ORV_STOP_SECONDS:-30}s, sending SIGKILL" >&2
        kill -KILL "$pid" 2>/dev/null || true
        deadline=$((SECONDS + 10))
        while orv_alive "$pid" && ((SECONDS < deadline)); do
            sleep 0.1
        done
        orv_alive "$pid" && orv_die "pid $pid survived SIGKILL"
    fi
    stopped=1
done

# A socket placed in /tmp because STATEDIR was too deep goes with the server.
sock=${ORV_ENV[ORVANTIS_TEST_SOCKET]-}
if [[ -n "$sock" && "$sock" != "$statedir/"* && "$(basename -- "$(dirname -- "$sock")")" == orvantis-sock.* ]]; then
    rm -rf -- "$(dirname -- "$sock")"
fi

if ((stopped)); then
    echo "tests/server: stopped MariaDB of $statedir"
fi
exit 0
