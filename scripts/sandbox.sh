#!/usr/bin/env bash
# Starts a local sandbox MariaDB server for trying orvantis by hand, unless a
# server already answers on the default socket or 127.0.0.1:3306.
#
# Usage: scripts/sandbox.sh [start|stop|status]
#
# The sandbox listens where the program's defaults point (host "localhost" =
# the default socket /run/mysqld/mysqld.sock, port 3306, user root, empty
# password): root (and the invoking OS user) log in through the socket with
# unix_socket authentication, so no password exists anywhere. Its data lives in
# ${XDG_DATA_HOME:-$HOME/.local/share}/orvantis/sandbox and survives restarts.
set -euo pipefail

DIR="${XDG_DATA_HOME:-$HOME/.local/share}/orvantis/sandbox"
DATA="$DIR/data"
PIDFILE="$DIR/mysqld.pid"
LOG="$DIR/error.log"
SOCKET=/run/mysqld/mysqld.sock
PORT=3306
WAIT_SECONDS=60

say() { echo "sandbox: $*"; }
die() {
    echo "sandbox: $*" >&2
    exit 1
}

# Root runs privileged steps directly; anyone else through sudo.
as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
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
answers_tcp() {
    mariadb-admin --no-defaults --connect-timeout=2 --protocol=TCP -h127.0.0.1 "-P$PORT" ping >/dev/null 2>&1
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
        say "running (pid $pid), socket $SOCKET, 127.0.0.1:$PORT, data $DATA"
    elif answers_socket || answers_tcp; then
        say "sandbox not running, but another MariaDB/MySQL server answers on $SOCKET or 127.0.0.1:$PORT"
    else
        say "not running"
    fi
}

# Mirrors how the program logs in by default: as root through the socket
# (as a non-root OS user, the account of that user made by install-db).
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
    if answers_socket; then
        say "a MariaDB/MySQL server already answers on $SOCKET; not starting the sandbox"
        return 0
    fi
    if answers_tcp; then
        say "a MariaDB/MySQL server already answers on 127.0.0.1:$PORT; not starting the sandbox"
        return 0
    fi

    [[ ! "$DIR" =~ [[:space:]] ]] ||
        die "mariadb-install-db cannot handle spaces in '$DIR'; set XDG_DATA_HOME to a path without spaces"
    mkdir -p -- "$DIR"
    chmod 700 "$DIR"

    local user_args=()
    ((EUID == 0)) && user_args=(--user=root) # mariadbd refuses root otherwise

    # Initialise once. Default (socket) root authentication: root@localhost,
    # and for a non-root OS user also <user>@localhost, both via unix_socket.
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

    # The default socket folder is normally made by the system service.
    if [[ ! -d /run/mysqld || ! -w /run/mysqld ]]; then
        as_root install -d -m 755 -o "$(id -u)" -g "$(id -g)" /run/mysqld
    fi

    # Detached from this terminal: own session, no stdio tied to the caller.
    setsid nohup /usr/sbin/mariadbd --no-defaults \
        "--datadir=$DATA" \
        "--socket=$SOCKET" \
        --bind-address=127.0.0.1 "--port=$PORT" \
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
    say "running (pid $pid) on socket $SOCKET and 127.0.0.1:$PORT; data in $DATA"
    if ((EUID == 0)); then
        say "connect as OS root with no password: mariadb -uroot (or orvantis defaults: localhost, root, empty password)"
    else
        say "connect as OS user $(id -un) with no password: mariadb -u$(id -un) (root@localhost needs OS root)"
    fi
    say "stop it with: scripts/sandbox.sh stop"
}

case "${1:-start}" in
start) do_start ;;
stop) do_stop ;;
status) do_status ;;
*) die "usage: $0 [start|stop|status]" ;;
esac
