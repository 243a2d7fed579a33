#!/usr/bin/env bash
# Starts the local sandbox MariaDB server for trying orvantis by hand: run as the invoking user,
# with no sudo, its data and socket in a folder of its own.
#
# Usage: scripts/sandbox.sh [start|stop|status|socket]
#
# Data, socket, pid file and logs live in ${XDG_STATE_HOME:-$HOME/.local/state}/orvantis/sandbox
# (mode 0700, so only this user reaches the socket) and survive restarts. The server listens on
# that socket and on 127.0.0.1:3306 when that port is free (never on another interface); when
# another server already has 3306, the sandbox listens on its socket only. The OS user logs in
# as the account of the same name (root as root) through the server's unix_socket
# authentication: no password exists anywhere. Clients reach it through the socket; the
# client library takes its path from MYSQL_UNIX_PORT (scripts/run.sh sets it for orvantis;
# `scripts/sandbox.sh socket` prints it). A system server, if the machine has one, is never
# touched.
set -euo pipefail

DIR="${XDG_STATE_HOME:-$HOME/.local/state}/orvantis/sandbox"
DATA="$DIR/data"
PIDFILE="$DIR/mysqld.pid"
LOG="$DIR/error.log"
SOCKET="$DIR/mysqld.sock"
PORT=${ORVANTIS_SANDBOX_PORT:-3306} # another port only for the tests of this script
WAIT_SECONDS=60
# A unix socket path must fit in sun_path (108 bytes with the NUL).
MAX_SOCKET_LEN=100

say() { echo "sandbox: $*"; }
die() {
    echo "sandbox: $*" >&2
    exit 1
}

# True while $1 is a live (non-zombie) process.
alive() {
    local pid=$1 state
    [[ -n "$pid" && -r "/proc/$pid/stat" ]] || return 1
    state=$(sed -e 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# The sandbox's pid when it runs: the pid file's process, and only if it is a
# mariadbd using our data folder (a stale pid may belong to anything else).
sandbox_pid() {
    local pid cmdline
    [[ -s "$PIDFILE" ]] || return 1
    pid=$(tr -dc '0-9' <"$PIDFILE")
    alive "$pid" || return 1
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    [[ "$cmdline" == *mariadbd* && "$cmdline" == *"--datadir=$DATA"* ]] || return 1
    printf '%s' "$pid"
}

# ping exits 0 whenever a server responds, even with "access denied".
answers_socket() {
    [[ -S "$SOCKET" ]] &&
        mariadb-admin --no-defaults --connect-timeout=2 "--socket=$SOCKET" ping >/dev/null 2>&1
}
# True when anything accepts connections on 127.0.0.1:$PORT.
port_taken() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null
}

do_stop() {
    local pid deadline
    if ! pid=$(sandbox_pid); then
        say "not running (no live sandbox pid in $PIDFILE)"
        return 0
    fi
    kill -TERM "$pid"
    deadline=$((SECONDS + 30))
    while alive "$pid" && ((SECONDS < deadline)); do sleep 0.2; done
    if alive "$pid"; then
        say "pid $pid ignored SIGTERM for 30s, sending SIGKILL"
        kill -KILL "$pid" 2>/dev/null || true
        while alive "$pid"; do sleep 0.1; done
    fi
    say "stopped (pid $pid)"
}

do_status() {
    local pid
    if pid=$(sandbox_pid); then
        say "running (pid $pid), socket $SOCKET, data $DATA"
    else
        say "not running"
    fi
}

# Logs in the way orvantis does when run by scripts/run.sh: through the sandbox's socket, as
# the account named like the OS user (root as root).
client() {
    local user=root
    ((EUID == 0)) || user=$(id -un)
    mariadb --no-defaults "--socket=$SOCKET" "-u$user" --default-character-set=utf8mb4
}

create_demo() {
    client <<'SQL'
CREATE DATABASE IF NOT EXISTS demo CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE demo;
CREATE TABLE IF NOT EXISTS customers (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name VARCHAR(100) NOT NULL,
    city VARCHAR(100) NOT NULL,
    email VARCHAR(255) NULL,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS orders (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    customer_id INT UNSIGNED NOT NULL,
    item VARCHAR(200) NOT NULL,
    amount DECIMAL(10,2) NOT NULL,
    note TEXT NULL,
    ordered_on DATE NOT NULL,
    CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
);
INSERT IGNORE INTO customers (id, name, city, email) VALUES
    (1, 'Anna Müller', 'Berlin', 'anna@example.org'),
    (2, 'Иван Петров', 'Москва', 'ivan@example.org'),
    (3, 'José García', 'Madrid', NULL),
    (4, 'Ольга Смирнова', 'Санкт-Петербург', 'olga@example.org'),
    (5, 'John Smith', 'London', 'john@example.org');
INSERT IGNORE INTO orders (id, customer_id, item, amount, note, ordered_on) VALUES
    (1, 1, 'Kaffeemaschine', 89.90, NULL, '2024-01-15'),
    (2, 2, 'Самовар', 120.00, 'Доставка до двери', '2024-02-03'),
    (3, 2, 'Чай, 500 г', 7.50, NULL, '2024-02-03'),
    (4, 3, 'Guitarra española', 349.00, 'Regalo de cumpleaños', '2024-03-21'),
    (5, 4, 'Книга «Война и мир»', 15.25, NULL, '2024-04-09'),
    (6, 5, 'Umbrella', 12.00, 'Blue, please', '2024-05-30');
SQL
}

do_start() {
    local pid
    if pid=$(sandbox_pid); then
        say "already running (pid $pid); stop it with: scripts/sandbox.sh stop"
        return 0
    fi

    [[ ! "$DIR" =~ [[:space:]] ]] ||
        die "mariadb-install-db cannot handle spaces in '$DIR'; set XDG_STATE_HOME to a path without spaces"
    ((${#SOCKET} <= MAX_SOCKET_LEN)) ||
        die "the socket path '$SOCKET' is too long for a unix socket; set XDG_STATE_HOME to a shorter path"
    mkdir -p -- "$DIR"
    chmod 700 "$DIR"
    # A socket left by a server that died holds no one; mariadbd will not replace it itself.
    if [[ -S "$SOCKET" ]] && ! answers_socket; then
        rm -f -- "$SOCKET" "$SOCKET.lock"
    fi
    answers_socket && die "something else answers on $SOCKET; stop it first"

    local user_args=()
    ((EUID == 0)) && user_args=(--user=root) # mariadbd refuses root otherwise

    # Initialise once. Socket authentication: root@localhost for OS root, and for any other
    # OS user also <user>@localhost with every privilege, both only through unix_socket.
    if [[ ! -d "$DATA/mysql" ]]; then
        rm -rf -- "$DATA" "$DIR/.demo-created"
        local socket_user=()
        ((EUID == 0)) || socket_user=("--auth-root-socket-user=$(id -un)")
        say "initialising $DATA"
        if ! mariadb-install-db --no-defaults "--datadir=$DATA" --skip-test-db \
            --skip-name-resolve "${user_args[@]}" "${socket_user[@]}" \
            >"$DIR/install-db.log" 2>&1; then
            tail -n 30 "$DIR/install-db.log" >&2
            die "mariadb-install-db failed (log: $DIR/install-db.log)"
        fi
    fi

    # TCP only on the loopback, and only when the port is free: a system server that has it
    # must not keep the sandbox from starting.
    local net_args=(--bind-address=127.0.0.1 "--port=$PORT") where="socket $SOCKET and 127.0.0.1:$PORT"
    if port_taken; then
        net_args=(--skip-networking)
        where="socket $SOCKET (127.0.0.1:$PORT belongs to another server)"
    fi

    # Detached from this terminal: own session, no stdio tied to the caller.
    setsid nohup /usr/sbin/mariadbd --no-defaults \
        "--datadir=$DATA" \
        "--socket=$SOCKET" \
        "${net_args[@]}" \
        "--pid-file=$PIDFILE" \
        "--log-error=$LOG" \
        --character-set-server=utf8mb4 \
        --max-allowed-packet=64M \
        --innodb-buffer-pool-size=128M \
        --skip-name-resolve \
        "${user_args[@]}" \
        </dev/null >>"$DIR/mariadbd.out" 2>&1 &
    pid=$!

    local deadline=$((SECONDS + WAIT_SECONDS))
    until answers_socket; do
        if ! alive "$pid"; then
            tail -n 30 "$LOG" >&2 2>/dev/null || true
            die "mariadbd exited during startup (log: $LOG)"
        fi
        if ((SECONDS >= deadline)); then
            tail -n 30 "$LOG" >&2 2>/dev/null || true
            kill -TERM "$pid" 2>/dev/null || true
            die "mariadbd did not answer within ${WAIT_SECONDS}s (log: $LOG)"
        fi
        sleep 0.2
    done

    if [[ ! -f "$DIR/.demo-created" ]]; then
        create_demo || die "could not create the demo database"
        touch "$DIR/.demo-created"
        say "created sample database 'demo'"
    fi

    pid=$(sandbox_pid || echo "$pid")
    say "running (pid $pid) on $where; data in $DATA"
    say "connect as OS user $(id -un) with no password: mariadb --socket=$SOCKET -u$(id -un)"
    say "stop it with: scripts/sandbox.sh stop"
}

case "${1:-start}" in
start) do_start ;;
stop) do_stop ;;
status) do_status ;;
socket) printf '%s\n' "$SOCKET" ;;
*) die "usage: $0 [start|stop|status|socket]" ;;
esac
