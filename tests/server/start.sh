#!/usr/bin/env bash
# Starts a throwaway MariaDB server for one test run, isolated in STATEDIR.
#
# Usage: tests/server/start.sh STATEDIR
#
# Everything lives under STATEDIR (data, socket, pid file, logs) and no system
# option file is read (--no-defaults), so the run never touches the default
# port 3306, the default socket or a system server. Passwords are random per
# run and are handed to the tests through STATEDIR/server.env (mode 0600).
#
# tests/server/restart.sh sources this file for its functions, so the option
# list used to launch mariadbd exists in one place only.
set -euo pipefail

# How long to wait for the server to answer (seconds).
ORV_WAIT_SECONDS=${ORV_WAIT_SECONDS:-60}
# A unix socket path must fit in sun_path (108 bytes with the NUL).
ORV_MAX_SOCKET_LEN=100

orv_die() {
    echo "tests/server: $*" >&2
    exit 1
}

orv_log() {
    echo "tests/server: $*"
}

# Absolute path without requiring it to exist (tests may pass a relative one).
orv_abspath() {
    realpath -m -- "$1"
}

# Alphanumeric random string of length $1, read from /dev/urandom.
# (No `tr | head` pipeline: under pipefail tr's SIGPIPE would fail the script.)
orv_random_alnum() {
    local want=$1 out=""
    while ((${#out} < want)); do
        out+=$(LC_ALL=C tr -dc 'A-Za-z0-9' < <(head -c 256 /dev/urandom))
    done
    printf '%s' "${out:0:want}"
}

# A TCP port on 127.0.0.1 that is free right now (the kernel picks it).
orv_free_port() {
    python3 - <<'EOF'
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

# True while $1 is a live (non-zombie) process.
orv_alive() {
    local pid=$1 state
    [[ -n "$pid" && -r "/proc/$pid/stat" ]] || return 1
    # Field 3 of /proc/PID/stat is the state; the command name (field 2) is
    # in parentheses and may contain spaces, so cut after the last ')'.
    state=$(sed -e 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# True when $1 is a live mariadbd whose command line mentions STATEDIR $2, so
# we never signal an unrelated process that happens to reuse a stale pid.
orv_is_our_server() {
    local pid=$1 statedir=$2 cmdline
    orv_alive "$pid" || return 1
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    [[ "$cmdline" == *mariadbd* || "$cmdline" == *mysqld* ]] || return 1
    [[ "$cmdline" == *"$statedir/"* ]]
}

# Reads KEY=VALUE lines of server.env into the associative array ORV_ENV.
# Parsed, not sourced: values are unquoted and paths may contain spaces.
declare -gA ORV_ENV=()
orv_read_env() {
    local file=$1 key value line
    ORV_ENV=()
    [[ -r "$file" ]] || return 1
    while IFS= read -r line || [[ -n "$line" ]]; do
        [[ "$line" == *=* ]] || continue
        key=${line%%=*}
        value=${line#*=}
        ORV_ENV[$key]=$value
    done <"$file"
}

# Writes ORV_ENV to server.env atomically with mode 0600 (it holds passwords).
orv_write_env() {
    local file=$1 tmp key
    tmp=$(mktemp "$file.XXXXXX")
    chmod 600 "$tmp"
    for key in ORVANTIS_TEST_HOST ORVANTIS_TEST_PORT ORVANTIS_TEST_SOCKET \
        ORVANTIS_TEST_USER ORVANTIS_TEST_PASSWORD \
        ORVANTIS_TEST_LIMITED_USER ORVANTIS_TEST_LIMITED_PASSWORD \
        ORVANTIS_TEST_LIMITED_DB ORVANTIS_TEST_DB ORVANTIS_TEST_OTHER_DB \
        ORVANTIS_TEST_PID ORVANTIS_TEST_DATADIR ORVANTIS_TEST_STATEDIR \
        ORVANTIS_TEST_CLIENT_CNF; do
        printf '%s=%s\n' "$key" "${ORV_ENV[$key]-}" >>"$tmp"
    done
    mv -f "$tmp" "$file"
}

# Options shared by the bootstrap (mariadb-install-db) and the server: small
# memory, utf8mb4, big packets for the 16 MB cell tests.
orv_common_server_args() {
    ORV_ARGS=(
        "--innodb-buffer-pool-size=${ORV_BUFFER_POOL:-64M}"
        --innodb-log-file-size=16M
        --innodb-log-buffer-size=8M
        --key-buffer-size=4M
        --character-set-server=utf8mb4
        --max-allowed-packet=64M
        --skip-name-resolve
    )
    if ((EUID == 0)); then
        # mariadbd refuses to run as root unless told so explicitly.
        ORV_ARGS+=(--user=root)
    fi
}

# Full mariadbd command line for STATEDIR $1, port $2, socket $3.
orv_server_args() {
    local statedir=$1 port=$2 socket=$3
    orv_common_server_args
    ORV_ARGS=(
        --no-defaults # must come first: read no my.cnf at all
        "--datadir=$statedir/data"
        "--tmpdir=$statedir/tmp"
        --bind-address=127.0.0.1
        "--port=$port"
        "--socket=$socket"
        "--pid-file=$statedir/mysqld.pid"
        "--log-error=$statedir/error.log"
        "${ORV_ARGS[@]}"
        --performance-schema=OFF
        --skip-log-bin
        --max-connections=200
        # Committed data is written to the OS at commit, so it survives the
        # tests' SIGKILL of the server; only an OS crash could lose it.
        --innodb-flush-log-at-trx-commit=2
    )
}

# Launches mariadbd detached (own session, no inherited stdio so callers such
# as ctest that read our output are not held open) and waits until it answers
# on the socket. Sets ORV_PID. Returns 0 when up, 2 when the TCP port was
# taken (caller may retry with another), 1 on any other failure.
orv_launch_and_wait() {
    local statedir=$1 port=$2 socket=$3
    local log="$statedir/error.log" log_offset=0 deadline pid
    [[ -f "$log" ]] && log_offset=$(stat -c %s "$log")
    orv_server_args "$statedir" "$port" "$socket"
    rm -f "$statedir/mysqld.pid"
    setsid nohup /usr/sbin/mariadbd "${ORV_ARGS[@]}" \
        </dev/null >>"$statedir/mariadbd.out" 2>&1 &
    pid=$!
    ORV_PID=$pid
    deadline=$((SECONDS + ORV_WAIT_SECONDS))
    while ((SECONDS < deadline)); do
        if ! orv_alive "$pid"; then
            wait "$pid" 2>/dev/null || true
            if tail -c +$((log_offset + 1)) "$log" 2>/dev/null |
                grep -q 'Address already in use'; then
                return 2
            fi
            echo "tests/server: mariadbd exited during startup; error log tail:" >&2
            tail -n 40 "$log" >&2 2>/dev/null || true
            return 1
        fi
        # ping exits 0 as soon as the server responds, even with "access
        # denied", so it works before and after the passwords are set.
        if mariadb-admin --no-defaults --connect-timeout=2 \
            "--socket=$socket" -uroot ping >/dev/null 2>&1; then
            # Prefer the pid the server wrote itself.
            if [[ -s "$statedir/mysqld.pid" ]]; then
                ORV_PID=$(tr -dc '0-9' <"$statedir/mysqld.pid")
            fi
            return 0
        fi
        sleep 0.2
    done
    echo "tests/server: server did not answer within ${ORV_WAIT_SECONDS}s; error log tail:" >&2
    tail -n 40 "$log" >&2 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
}

# Picks the socket path: STATEDIR/mysqld.sock, or a short private folder in
# /tmp when STATEDIR is too deep for a unix socket path.
orv_pick_socket() {
    local statedir=$1 sock="$1/mysqld.sock" dir
    if ((${#sock} <= ORV_MAX_SOCKET_LEN)); then
        printf '%s' "$sock"
        return
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/orvantis-sock.XXXXXX")
    [[ "${#dir}" -le $((ORV_MAX_SOCKET_LEN - 12)) ]] || dir=$(mktemp -d /tmp/orvantis-sock.XXXXXX)
    printf '%s/mysqld.sock' "$dir"
}

orv_start_main() {
    [[ $# -eq 1 && -n "$1" ]] || orv_die "usage: $0 STATEDIR"
    local statedir
    statedir=$(orv_abspath "$1")
    [[ "$statedir" != / ]] || orv_die "refusing to use / as STATEDIR"
    local here
    here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

    # A server left from an earlier run in this STATEDIR goes first.
    if [[ -d "$statedir" ]]; then
        bash "$here/stop.sh" "$statedir"
        # Wipe only what this script creates, so a mistyped STATEDIR cannot
        # take unrelated files with it.
        rm -rf -- "$statedir/data" "$statedir/tmp" "$statedir/server.env" \
            "$statedir/client.cnf" "$statedir/mysqld.sock" "$statedir/mysqld.sock.lock" \
            "$statedir/mysqld.pid" "$statedir/error.log" "$statedir/mariadbd.out" \
            "$statedir/install-db.log" "$statedir/server.env."*
    fi
    umask 077
    mkdir -p -- "$statedir/data" "$statedir/tmp"

    local t0=$SECONDS rc
    # Bootstrap the system tables. Root gets the "normal" (password) method;
    # the password is set below. No test db, no DNS lookups.
    # mariadb-install-db word-splits its paths, so a STATEDIR with spaces is
    # bootstrapped through a space-free symlink.
    local bootdir="$statedir/data" bootlink=""
    if [[ "$bootdir" =~ [[:space:]] ]]; then
        bootlink=$(mktemp -u "/tmp/orvantis-boot.XXXXXX")
        ln -s -- "$bootdir" "$bootlink"
        bootdir=$bootlink
    fi
    orv_common_server_args
    rc=0
    mariadb-install-db --no-defaults "--datadir=$bootdir" \
        --auth-root-authentication-method=normal --skip-test-db \
        "${ORV_ARGS[@]}" >"$statedir/install-db.log" 2>&1 || rc=$?
    [[ -z "$bootlink" ]] || rm -f -- "$bootlink"
    if ((rc != 0)); then
        tail -n 40 "$statedir/install-db.log" >&2
        orv_die "mariadb-install-db failed (log: $statedir/install-db.log)"
    fi

    local socket port attempt
    socket=$(orv_pick_socket "$statedir")
    # The port is free when probed but could be taken before mariadbd binds
    # it; retry with a fresh one in that case.
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(orv_free_port)
        [[ "$port" != 3306 ]] || continue
        rc=0
        orv_launch_and_wait "$statedir" "$port" "$socket" || rc=$?
        ((rc == 2)) || break
        orv_log "port $port was taken, retrying ($attempt)"
    done
    ((rc == 0)) || orv_die "could not start mariadbd (log: $statedir/error.log)"

    local root_pw limited_pw
    root_pw=$(orv_random_alnum 16)
    limited_pw=$(orv_random_alnum 16)

    # Set up accounts over the socket while root still has no password.
    # Anonymous accounts are dropped: ''@localhost would otherwise shadow
    # limited@'%' for local connections.
    mariadb --no-defaults "--socket=$socket" -uroot --batch <<SQL
DELETE FROM mysql.global_priv WHERE User = '';
-- root@<hostname> is useless (and warned about) under --skip-name-resolve.
DELETE FROM mysql.global_priv
 WHERE User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1', '%');
DELETE FROM mysql.proxies_priv
 WHERE User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1', '%');
FLUSH PRIVILEGES;
CREATE DATABASE orvantis_test CHARACTER SET utf8mb4;
CREATE DATABASE orvantis_limited CHARACTER SET utf8mb4;
CREATE DATABASE orvantis_other CHARACTER SET utf8mb4;
CREATE USER 'limited'@'%' IDENTIFIED BY '$limited_pw';
GRANT ALL PRIVILEGES ON orvantis_limited.* TO 'limited'@'%';
CREATE OR REPLACE USER 'root'@'%' IDENTIFIED BY '$root_pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;
GRANT PROXY ON ''@'%' TO 'root'@'%' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$root_pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'::1' IDENTIFIED BY '$root_pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_pw';
FLUSH PRIVILEGES;
SQL

    # Client option file for tools and tests (mariadb --defaults-file=...).
    local cnf="$statedir/client.cnf"
    printf '[client]\nuser=root\npassword=%s\nhost=127.0.0.1\nport=%s\nprotocol=TCP\n' \
        "$root_pw" "$port" >"$cnf"
    chmod 600 "$cnf"

    ORV_ENV=(
        [ORVANTIS_TEST_HOST]=127.0.0.1
        [ORVANTIS_TEST_PORT]=$port
        [ORVANTIS_TEST_SOCKET]=$socket
        [ORVANTIS_TEST_USER]=root
        [ORVANTIS_TEST_PASSWORD]=$root_pw
        [ORVANTIS_TEST_LIMITED_USER]=limited
        [ORVANTIS_TEST_LIMITED_PASSWORD]=$limited_pw
        [ORVANTIS_TEST_LIMITED_DB]=orvantis_limited
        [ORVANTIS_TEST_DB]=orvantis_test
        [ORVANTIS_TEST_OTHER_DB]=orvantis_other
        [ORVANTIS_TEST_PID]=$ORV_PID
        [ORVANTIS_TEST_DATADIR]=$statedir/data
        [ORVANTIS_TEST_STATEDIR]=$statedir
        [ORVANTIS_TEST_CLIENT_CNF]=$cnf
    )
    orv_write_env "$statedir/server.env"

    # Prove the path the tests use: TCP on 127.0.0.1 with the new password.
    mariadb "--defaults-file=$cnf" --batch --skip-column-names -e 'SELECT 1' >/dev/null ||
        orv_die "server started but root cannot log in over TCP"

    orv_log "MariaDB up on 127.0.0.1:$port (pid $ORV_PID, socket $socket) in $((SECONDS - t0))s; env: $statedir/server.env"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    orv_start_main "$@"
fi
