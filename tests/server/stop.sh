#!/usr/bin/env bash
# Stops the throwaway MariaDB servers of STATEDIR (started by start.sh).
#
# Usage: tests/server/stop.sh STATEDIR [all|plain|tls]
#
# Both servers by default; restart.sh asks for the plain one only. Only a
# server's own pid is signalled (pid file, else server.env), and only after
# checking that the pid is a mariadbd running on that server's data folder:
# never killall/pkill/service managers, which could hit a system or sandbox
# server. SIGTERM to all first, SIGKILL after ~30 s. Exit 0 when nothing (or
# nothing more) runs, so it is safe as a ctest cleanup fixture and to call
# twice.
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
# Shared helpers (orv_alive, orv_is_our_server, orv_read_env, ...).
# shellcheck source=tests/server/start.sh
source "$here/start.sh"

[[ ($# -eq 1 || $# -eq 2) && -n "$1" ]] || orv_die "usage: $0 STATEDIR [all|plain|tls]"
which=${2:-all}
[[ "$which" == all || "$which" == plain || "$which" == tls ]] || orv_die "usage: $0 STATEDIR [all|plain|tls]"
statedir=$(orv_abspath "$1")
[[ -d "$statedir" ]] || exit 0
orv_read_env "$statedir/server.env" || true

# Instance folders to stop, each with the pid and socket that server.env
# recorded for it.
instdirs=() envpids=() sockets=()
if [[ "$which" != tls ]]; then
    instdirs+=("$statedir")
    envpids+=("${ORV_ENV[ORVANTIS_TEST_PID]-}")
    sockets+=("${ORV_ENV[ORVANTIS_TEST_SOCKET]-}")
fi
if [[ "$which" != plain ]]; then
    instdirs+=("$statedir/$ORV_TLS_SUBDIR")
    envpids+=("${ORV_ENV[ORVANTIS_TEST_TLS_PID]-}")
    sockets+=("${ORV_ENV[ORVANTIS_TEST_TLS_SOCKET]-}")
fi

# Candidate pids: what each server wrote, and what start/restart recorded.
signalled=() names=()
for i in "${!instdirs[@]}"; do
    instdir=${instdirs[$i]}
    candidates=("${envpids[$i]}")
    if [[ -s "$instdir/mysqld.pid" ]]; then
        candidates+=("$(tr -dc '0-9' <"$instdir/mysqld.pid")")
    fi
    for pid in "${candidates[@]}"; do
        [[ -n "$pid" ]] || continue
        orv_is_our_server "$pid" "$instdir" || continue
        # Both candidates are usually the same process.
        [[ " ${signalled[*]-} " != *" $pid "* ]] || continue
        kill -TERM "$pid" 2>/dev/null || true
        signalled+=("$pid")
        names+=("$instdir")
    done
done

# They shut down side by side; each gets the same bounded wait.
deadline=$((SECONDS + ${ORV_STOP_SECONDS:-30}))
for i in "${!signalled[@]}"; do
    pid=${signalled[$i]}
    while orv_alive "$pid" && ((SECONDS < deadline)); do
        sleep 0.2
    done
    if orv_alive "$pid"; then
        echo "tests/server: pid $pid ignored SIGTERM for ${ORV_STOP_SECONDS:-30}s, sending SIGKILL" >&2
        kill -KILL "$pid" 2>/dev/null || true
        kill_deadline=$((SECONDS + 10))
        while orv_alive "$pid" && ((SECONDS < kill_deadline)); do
            sleep 0.1
        done
        orv_alive "$pid" && orv_die "pid $pid survived SIGKILL"
    fi
    echo "tests/server: stopped MariaDB of ${names[$i]}"
done

# A socket placed in /tmp because the folder was too deep goes with its server.
for i in "${!instdirs[@]}"; do
    orv_remove_socket_dir "${instdirs[$i]}" "${sockets[$i]}"
done
exit 0
