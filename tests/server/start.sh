#!/usr/bin/env bash
# Starts the throwaway MariaDB servers for one test run, isolated in STATEDIR.
#
# Usage: tests/server/start.sh STATEDIR
#
# Two servers start side by side, with the same accounts, passwords and
# databases:
#   - the plain one (data, socket, pid file and logs directly in STATEDIR). It
#     offers no TLS at all: the tests of unencrypted connections rely on that.
#   - the TLS one (the same files under STATEDIR/tls), whose certificate for
#     127.0.0.1 and localhost is signed by a throwaway CA made here with the
#     openssl command (STATEDIR/certs). It also has an account that may log in
#     over TLS only.
#
# Everything lives under STATEDIR and no system option file is read
# (--no-defaults), so the run never touches the default port 3306, the
# default socket or a system server. Passwords and keys are random per run and
# are handed to the tests through STATEDIR/server.env (mode 0600).
#
# tests/server/restart.sh and stop.sh source this file for its functions, so
# the option list used to launch mariadbd exists in one place only.
set -euo pipefail

# How long to wait for a server to answer (seconds).
ORV_WAIT_SECONDS=${ORV_WAIT_SECONDS:-60}
# A unix socket path must fit in sun_path (108 bytes with the NUL).
ORV_MAX_SOCKET_LEN=100
# Where the TLS server and the certificates live inside STATEDIR.
ORV_TLS_SUBDIR=tls
ORV_CERT_SUBDIR=certs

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

# True when $1 is a live mariadbd whose data folder is $2/data, so we never
# signal an unrelated process that happens to reuse a stale pid, nor the
# plain server when the TLS one is meant (or the other way round).
orv_is_our_server() {
    local pid=$1 instdir=$2 cmdline
    orv_alive "$pid" || return 1
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    [[ "$cmdline" == *mariadbd* || "$cmdline" == *mysqld* ]] || return 1
    [[ "$cmdline" == *"--datadir=$instdir/data "* ]]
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

# The keys of server.env in the order they are written.
ORV_ENV_KEYS=(
    ORVANTIS_TEST_HOST ORVANTIS_TEST_PORT ORVANTIS_TEST_SOCKET
    ORVANTIS_TEST_USER ORVANTIS_TEST_PASSWORD
    ORVANTIS_TEST_LIMITED_USER ORVANTIS_TEST_LIMITED_PASSWORD
    ORVANTIS_TEST_LIMITED_DB ORVANTIS_TEST_DB ORVANTIS_TEST_OTHER_DB
    ORVANTIS_TEST_PID ORVANTIS_TEST_DATADIR ORVANTIS_TEST_STATEDIR
    ORVANTIS_TEST_CLIENT_CNF
    ORVANTIS_TEST_ONE_CONNECTION_USER ORVANTIS_TEST_ONE_CONNECTION_PASSWORD
    ORVANTIS_TEST_CYRILLIC_USER ORVANTIS_TEST_CYRILLIC_PASSWORD
    ORVANTIS_TEST_TLS_PORT ORVANTIS_TEST_TLS_SOCKET ORVANTIS_TEST_TLS_PID
    ORVANTIS_TEST_TLS_DATADIR ORVANTIS_TEST_TLS_CLIENT_CNF
    ORVANTIS_TEST_TLS_CA ORVANTIS_TEST_TLS_CERT ORVANTIS_TEST_TLS_KEY
    ORVANTIS_TEST_TLS_OTHER_CERT ORVANTIS_TEST_TLS_OTHER_KEY
    ORVANTIS_TEST_TLS_SERVED_CERT ORVANTIS_TEST_TLS_SERVED_KEY
    ORVANTIS_TEST_TLS_ONLY_USER ORVANTIS_TEST_TLS_ONLY_PASSWORD
)

# Writes ORV_ENV to server.env atomically with mode 0600 (it holds passwords).
# Keys this list does not know are kept too, after the known ones.
orv_write_env() {
    local file=$1 tmp key
    local -A written=()
    tmp=$(mktemp "$file.XXXXXX")
    chmod 600 "$tmp"
    for key in "${ORV_ENV_KEYS[@]}"; do
        printf '%s=%s\n' "$key" "${ORV_ENV[$key]-}" >>"$tmp"
        written[$key]=1
    done
    for key in "${!ORV_ENV[@]}"; do
        [[ -n "${written[$key]-}" ]] || printf '%s=%s\n' "$key" "${ORV_ENV[$key]}" >>"$tmp"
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
        --max-allowed-packet=1G
        --skip-name-resolve
    )
    if ((EUID == 0)); then
        # mariadbd refuses to run as root unless told so explicitly.
        ORV_ARGS+=(--user=root)
    fi
}

# Full mariadbd command line for the instance in folder $1, port $2, socket
# $3; any further arguments are added at the end (the TLS server's options).
orv_server_args() {
    local instdir=$1 port=$2 socket=$3
    shift 3
    orv_common_server_args
    ORV_ARGS=(
        --no-defaults # must come first: read no my.cnf at all
        "--datadir=$instdir/data"
        "--tmpdir=$instdir/tmp"
        --bind-address=127.0.0.1
        "--port=$port"
        "--socket=$socket"
        "--pid-file=$instdir/mysqld.pid"
        "--log-error=$instdir/error.log"
        "${ORV_ARGS[@]}"
        --performance-schema=OFF
        --skip-log-bin
        --max-connections=200
        # Committed data is written to the OS at commit, so it survives the
        # tests' SIGKILL of the server; only an OS crash could lose it.
        --innodb-flush-log-at-trx-commit=2
        "$@"
    )
}

# The TLS server's own options: the CA, and the certificate and key it serves
# (copies that tests may swap for the other-name pair, see TestServer.h).
orv_tls_server_args() {
    local instdir=$1 certdir=$2
    ORV_TLS_ARGS=(
        "--ssl-ca=$certdir/ca.pem"
        "--ssl-cert=$instdir/served-cert.pem"
        "--ssl-key=$instdir/served-key.pem"
    )
}

# Launches mariadbd detached (own session, no inherited stdio so callers such
# as ctest that read our output are not held open) and waits until it answers
# on the socket. Instance folder $1, port $2, socket $3, extra options after.
# Sets ORV_PID. Returns 0 when up, 2 when the TCP port was taken (caller may
# retry with another), 1 on any other failure.
orv_launch_and_wait() {
    local instdir=$1 port=$2 socket=$3
    local log="$instdir/error.log" log_offset=0 deadline pid
    [[ -f "$log" ]] && log_offset=$(stat -c %s "$log")
    orv_server_args "$@"
    rm -f "$instdir/mysqld.pid"
    setsid nohup /usr/sbin/mariadbd "${ORV_ARGS[@]}" \
        </dev/null >>"$instdir/mariadbd.out" 2>&1 &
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
            if [[ -s "$instdir/mysqld.pid" ]]; then
                ORV_PID=$(tr -dc '0-9' <"$instdir/mysqld.pid")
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

# Picks the socket path: INSTDIR/mysqld.sock, or a short private folder in
# /tmp when INSTDIR is too deep for a unix socket path.
orv_pick_socket() {
    local instdir=$1 sock="$1/mysqld.sock" dir
    if ((${#sock} <= ORV_MAX_SOCKET_LEN)); then
        printf '%s' "$sock"
        return
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/orvantis-sock.XXXXXX")
    [[ "${#dir}" -le $((ORV_MAX_SOCKET_LEN - 12)) ]] || dir=$(mktemp -d /tmp/orvantis-sock.XXXXXX)
    printf '%s/mysqld.sock' "$dir"
}

# Removes a socket's private folder in /tmp (made when the instance folder was
# too deep); a socket inside the instance folder goes with that folder.
orv_remove_socket_dir() {
    local instdir=$1 sock=$2
    if [[ -n "$sock" && "$sock" != "$instdir/"* && "$(basename -- "$(dirname -- "$sock")")" == orvantis-sock.* ]]; then
        rm -rf -- "$(dirname -- "$sock")"
    fi
}

# Bootstraps the system tables in INSTDIR/data. Root gets the "normal"
# (password) method; the password is set later. No test db, no DNS lookups.
orv_bootstrap() {
    local instdir=$1 rc=0
    # mariadb-install-db word-splits its paths, so a STATEDIR with spaces is
    # bootstrapped through a space-free symlink.
    local bootdir="$instdir/data" bootlink=""
    if [[ "$bootdir" =~ [[:space:]] ]]; then
        bootlink=$(mktemp -u "/tmp/orvantis-boot.XXXXXX")
        ln -s -- "$bootdir" "$bootlink"
        bootdir=$bootlink
    fi
    # The bootstrap's temporary tables go to a private folder: in the shared
    # /tmp, other bootstraps running at the same moment (the other server of
    # this run, other runs on the machine) have been seen to take them away.
    local boottmp
    boottmp=$(mktemp -d /tmp/orvantis-boottmp.XXXXXX)
    orv_common_server_args
    mariadb-install-db --no-defaults "--datadir=$bootdir" "--tmpdir=$boottmp" \
        --auth-root-authentication-method=normal --skip-test-db \
        "${ORV_ARGS[@]}" >"$instdir/install-db.log" 2>&1 || rc=$?
    [[ -z "$bootlink" ]] || rm -f -- "$bootlink"
    rm -rf -- "$boottmp"
    if ((rc != 0)); then
        tail -n 40 "$instdir/install-db.log" >&2
        orv_die "mariadb-install-db failed (log: $instdir/install-db.log)"
    fi
}

# Bootstraps and launches the instance of folder INSTDIR on a free port; any
# further arguments are extra server options. Sets ORV_PORT, ORV_SOCKET and
# ORV_PID.
orv_start_instance() {
    local instdir=$1 attempt rc=0
    shift
    mkdir -p -- "$instdir/data" "$instdir/tmp"
    orv_bootstrap "$instdir"
    ORV_SOCKET=$(orv_pick_socket "$instdir")
    # The port is free when probed but could be taken before mariadbd binds
    # it; retry with a fresh one in that case.
    for attempt in 1 2 3 4 5 6 7 8; do
        ORV_PORT=$(orv_free_port)
        [[ "$ORV_PORT" != 3306 ]] || continue
        rc=0
        orv_launch_and_wait "$instdir" "$ORV_PORT" "$ORV_SOCKET" "$@" || rc=$?
        ((rc == 2)) || break
        orv_log "port $ORV_PORT was taken, retrying ($attempt)"
    done
    ((rc == 0)) || orv_die "could not start mariadbd (log: $instdir/error.log)"
}

# openssl with its chatter in CERTDIR/openssl.log, shown only on failure.
orv_openssl() {
    local log=$ORV_CERT_LOG
    openssl "$@" >>"$log" 2>&1 && return 0
    tail -n 20 "$log" >&2
    orv_die "openssl $1 failed (log: $log)"
}

# Key and certificate NAME-key.pem / NAME-cert.pem in CERTDIR for subject $3
# and subjectAltName $4, signed by the CA there.
orv_make_server_cert() {
    local certdir=$1 name=$2 subject=$3 altnames=$4
    printf '%s\n' 'basicConstraints=critical,CA:FALSE' \
        'keyUsage=critical,digitalSignature,keyEncipherment' \
        'extendedKeyUsage=serverAuth' "subjectAltName=$altnames" >"$certdir/$name.ext"
    orv_openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$certdir/$name-key.pem" -out "$certdir/$name.csr" -subj "$subject"
    orv_openssl x509 -req -in "$certdir/$name.csr" -CA "$certdir/ca.pem" -CAkey "$certdir/ca-key.pem" \
        -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 30 \
        -extfile "$certdir/$name.ext" -out "$certdir/$name-cert.pem"
    rm -f -- "$certdir/$name.csr" "$certdir/$name.ext"
}

# The throwaway CA (ca.pem, ca-key.pem) and two server certificates it signed:
# server-*.pem for IP:127.0.0.1 and DNS:localhost, which the TLS server
# presents, and other-*.pem for DNS:other.invalid only, which matches no
# address the tests connect to. P-256 keys: made in milliseconds, where RSA
# keys would be a noticeable part of the start-up.
orv_make_certs() {
    local certdir=$1
    mkdir -p -- "$certdir"
    ORV_CERT_LOG="$certdir/openssl.log"
    : >"$ORV_CERT_LOG"
    orv_openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$certdir/ca-key.pem" -out "$certdir/ca.pem" -days 30 \
        -subj "/CN=Orvantis throwaway test CA" \
        -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'
    orv_make_server_cert "$certdir" server /CN=localhost 'IP:127.0.0.1,DNS:localhost'
    orv_make_server_cert "$certdir" other /CN=other.invalid 'DNS:other.invalid'
    chmod 600 "$certdir"/*-key.pem
}

# Accounts and databases, the same on both servers; set up over the socket
# while root still has no password. Reads the passwords from ORV_PW_*. With
# $2 = tls, also the account that must log in over TLS.
orv_create_accounts() {
    local socket=$1 kind=${2:-plain} tls_sql=""
    if [[ "$kind" == tls ]]; then
        tls_sql="CREATE USER 'tlsonly'@'%' IDENTIFIED BY '$ORV_PW_TLSONLY' REQUIRE SSL;
GRANT SELECT ON orvantis_test.* TO 'tlsonly'@'%';"
    fi
    # Anonymous accounts are dropped: ''@localhost would otherwise shadow
    # limited@'%' for local connections. The client speaks utf8mb4 so that
    # the Cyrillic account name below reaches the server as written.
    mariadb --no-defaults "--socket=$socket" -uroot --batch --default-character-set=utf8mb4 <<SQL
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
CREATE USER 'limited'@'%' IDENTIFIED BY '$ORV_PW_LIMITED';
GRANT ALL PRIVILEGES ON orvantis_limited.* TO 'limited'@'%';
-- One session at a time: a second login (a cancel's own connection, say) is
-- refused with the server's connection-limit error.
CREATE USER 'oneconn'@'%' IDENTIFIED BY '$ORV_PW_ONECONN' WITH MAX_USER_CONNECTIONS 1;
GRANT SELECT ON orvantis_test.* TO 'oneconn'@'%';
-- The server matches a login name after converting it from the connection's
-- character set, so cp1251 and utf8mb4 clients both reach this account.
CREATE USER 'пользователь'@'%' IDENTIFIED BY '$ORV_PW_CYRILLIC';
GRANT SELECT ON orvantis_test.* TO 'пользователь'@'%';
$tls_sql
CREATE OR REPLACE USER 'root'@'%' IDENTIFIED BY '$ORV_PW_ROOT';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;
GRANT PROXY ON ''@'%' TO 'root'@'%' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$ORV_PW_ROOT';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'::1' IDENTIFIED BY '$ORV_PW_ROOT';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$ORV_PW_ROOT';
FLUSH PRIVILEGES;
SQL
}

# Client option file for tools and tests (mariadb --defaults-file=...):
# root over TCP to port $2, with the further lines $3 (TLS settings).
orv_write_client_cnf() {
    local cnf=$1 port=$2 extra=${3:-}
    printf '[client]\nuser=root\npassword=%s\nhost=127.0.0.1\nport=%s\nprotocol=TCP\n%s' \
        "$ORV_PW_ROOT" "$port" "$extra" >"$cnf"
    chmod 600 "$cnf"
}

# The TLS server, run in the background while the plain one starts: its
# certificates, bootstrap, launch and accounts. Leaves "PORT PID" in
# INSTDIR/launched, and the socket path in INSTDIR/launched.socket, for the
# main script.
orv_start_tls_server() {
    local statedir=$1 instdir="$1/$ORV_TLS_SUBDIR" certdir="$1/$ORV_CERT_SUBDIR"
    orv_make_certs "$certdir"
    mkdir -p -- "$instdir"
    # Served through copies, so that a test can make the server present the
    # other-name certificate (FLUSH SSL re-reads these files) and back.
    cp -- "$certdir/server-cert.pem" "$instdir/served-cert.pem"
    cp -- "$certdir/server-key.pem" "$instdir/served-key.pem"
    orv_tls_server_args "$instdir" "$certdir"
    orv_start_instance "$instdir" "${ORV_TLS_ARGS[@]}"
    orv_create_accounts "$ORV_SOCKET" tls
    printf '%s' "$ORV_SOCKET" >"$instdir/launched.socket"
    printf '%s %s\n' "$ORV_PORT" "$ORV_PID" >"$instdir/launched"
}

orv_start_main() {
    [[ $# -eq 1 && -n "$1" ]] || orv_die "usage: $0 STATEDIR"
    local statedir
    statedir=$(orv_abspath "$1")
    [[ "$statedir" != / ]] || orv_die "refusing to use / as STATEDIR"
    local here
    here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

    # Servers left from an earlier run in this STATEDIR go first.
    if [[ -d "$statedir" ]]; then
        bash "$here/stop.sh" "$statedir"
        # Wipe only what this script creates, so a mistyped STATEDIR cannot
        # take unrelated files with it.
        rm -rf -- "$statedir/data" "$statedir/tmp" "$statedir/server.env" \
            "$statedir/client.cnf" "$statedir/mysqld.sock" "$statedir/mysqld.sock.lock" \
            "$statedir/mysqld.pid" "$statedir/error.log" "$statedir/mariadbd.out" \
            "$statedir/install-db.log" "$statedir/server.env."* \
            "${statedir:?}/$ORV_TLS_SUBDIR" "${statedir:?}/$ORV_CERT_SUBDIR"
    fi
    umask 077
    mkdir -p -- "$statedir"

    local t0=$SECONDS
    ORV_PW_ROOT=$(orv_random_alnum 16)
    ORV_PW_LIMITED=$(orv_random_alnum 16)
    ORV_PW_ONECONN=$(orv_random_alnum 16)
    ORV_PW_CYRILLIC=$(orv_random_alnum 16)
    ORV_PW_TLSONLY=$(orv_random_alnum 16)

    # Both servers spend most of their start-up waiting on the disk, so they
    # start side by side. When the plain one fails, the TLS one is waited for
    # (its own waits are bounded) and both are stopped again.
    local tls_job tls_rc=0
    orv_start_tls_server "$statedir" &
    tls_job=$!
    # shellcheck disable=SC2064 # the job's pid and the folders are fixed now
    trap "wait $tls_job 2>/dev/null || true; bash '$here/stop.sh' '$statedir' >&2" EXIT

    orv_start_instance "$statedir"
    local port=$ORV_PORT socket=$ORV_SOCKET pid=$ORV_PID
    orv_create_accounts "$socket" plain

    wait "$tls_job" || tls_rc=$?
    ((tls_rc == 0)) || orv_die "the TLS server did not start (log: $statedir/$ORV_TLS_SUBDIR/error.log)"
    local tlsdir="$statedir/$ORV_TLS_SUBDIR" certdir="$statedir/$ORV_CERT_SUBDIR" tls_port tls_pid tls_socket
    read -r tls_port tls_pid <"$tlsdir/launched"
    tls_socket=$(<"$tlsdir/launched.socket")
    rm -f -- "$tlsdir/launched" "$tlsdir/launched.socket"

    local cnf="$statedir/client.cnf" tls_cnf="$tlsdir/client.cnf"
    orv_write_client_cnf "$cnf" "$port"
    orv_write_client_cnf "$tls_cnf" "$tls_port" \
        "$(printf 'ssl-ca=%s\nssl-verify-server-cert\n' "$certdir/ca.pem")"

    ORV_ENV=(
        [ORVANTIS_TEST_HOST]=127.0.0.1
        [ORVANTIS_TEST_PORT]=$port
        [ORVANTIS_TEST_SOCKET]=$socket
        [ORVANTIS_TEST_USER]=root
        [ORVANTIS_TEST_PASSWORD]=$ORV_PW_ROOT
        [ORVANTIS_TEST_LIMITED_USER]=limited
        [ORVANTIS_TEST_LIMITED_PASSWORD]=$ORV_PW_LIMITED
        [ORVANTIS_TEST_LIMITED_DB]=orvantis_limited
        [ORVANTIS_TEST_DB]=orvantis_test
        [ORVANTIS_TEST_OTHER_DB]=orvantis_other
        [ORVANTIS_TEST_PID]=$pid
        [ORVANTIS_TEST_DATADIR]=$statedir/data
        [ORVANTIS_TEST_STATEDIR]=$statedir
        [ORVANTIS_TEST_CLIENT_CNF]=$cnf
        [ORVANTIS_TEST_ONE_CONNECTION_USER]=oneconn
        [ORVANTIS_TEST_ONE_CONNECTION_PASSWORD]=$ORV_PW_ONECONN
        [ORVANTIS_TEST_CYRILLIC_USER]=пользователь
        [ORVANTIS_TEST_CYRILLIC_PASSWORD]=$ORV_PW_CYRILLIC
        [ORVANTIS_TEST_TLS_PORT]=$tls_port
        [ORVANTIS_TEST_TLS_SOCKET]=$tls_socket
        [ORVANTIS_TEST_TLS_PID]=$tls_pid
        [ORVANTIS_TEST_TLS_DATADIR]=$tlsdir/data
        [ORVANTIS_TEST_TLS_CLIENT_CNF]=$tls_cnf
        [ORVANTIS_TEST_TLS_CA]=$certdir/ca.pem
        [ORVANTIS_TEST_TLS_CERT]=$certdir/server-cert.pem
        [ORVANTIS_TEST_TLS_KEY]=$certdir/server-key.pem
        [ORVANTIS_TEST_TLS_OTHER_CERT]=$certdir/other-cert.pem
        [ORVANTIS_TEST_TLS_OTHER_KEY]=$certdir/other-key.pem
        [ORVANTIS_TEST_TLS_SERVED_CERT]=$tlsdir/served-cert.pem
        [ORVANTIS_TEST_TLS_SERVED_KEY]=$tlsdir/served-key.pem
        [ORVANTIS_TEST_TLS_ONLY_USER]=tlsonly
        [ORVANTIS_TEST_TLS_ONLY_PASSWORD]=$ORV_PW_TLSONLY
    )
    orv_write_env "$statedir/server.env"

    # Prove the paths the tests use: TCP on 127.0.0.1 with the new password;
    # the plain server without TLS, the TLS one encrypting with a certificate
    # that the CA vouches for, under the address 127.0.0.1.
    local have_ssl cipher
    have_ssl=$(mariadb "--defaults-file=$cnf" --batch --skip-column-names -e 'SELECT @@have_ssl') ||
        orv_die "server started but root cannot log in over TCP"
    [[ "$have_ssl" == DISABLED ]] || orv_die "the plain server offers TLS (have_ssl=$have_ssl)"
    cipher=$(mariadb "--defaults-file=$tls_cnf" --batch --skip-column-names \
        -e "SHOW SESSION STATUS LIKE 'Ssl_cipher'" | cut -f2) ||
        orv_die "root cannot log in to the TLS server with its certificate checked"
    [[ -n "$cipher" ]] || orv_die "the TLS server's connection is not encrypted"

    trap - EXIT
    orv_log "MariaDB up on 127.0.0.1:$port (pid $pid, socket $socket) and with TLS ($cipher) on 127.0.0.1:$tls_port (pid $tls_pid) in $((SECONDS - t0))s; env: $statedir/server.env"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    orv_start_main "$@"
fi
