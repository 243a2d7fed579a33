#!/usr/bin/env bash
# scripts/sandbox.sh as the user running the tests, in a temporary XDG_STATE_HOME and on a free
# port: it starts with no sudo, keeps data and socket in a folder only its user can enter,
# listens on the loopback only, lets that user in through the socket with no password (as the
# client library finds it through MYSQL_UNIX_PORT), refuses the same login over TCP, starts
# only once and stops.
#   tests/setup/sandbox_test.sh PATH/TO/scripts/sandbox.sh
set -uo pipefail
SANDBOX=$(realpath -- "$1")
XDG_STATE_HOME=$(mktemp -d /tmp/orvantis-sandbox-test.XXXXXX)
export XDG_STATE_HOME
ORVANTIS_SANDBOX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ORVANTIS_SANDBOX_PORT
cleanup() {
    bash "$SANDBOX" stop >/dev/null 2>&1
    rm -rf -- "$XDG_STATE_HOME"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
me=$(id -un)
dir="$XDG_STATE_HOME/orvantis/sandbox"

# sudo cannot be reached from here: a call to it fails the start.
mkdir "$XDG_STATE_HOME/bin"
printf '#!/bin/sh\necho "sudo called: $*" >&2\nexit 1\n' >"$XDG_STATE_HOME/bin/sudo"
chmod +x "$XDG_STATE_HOME/bin/sudo"
PATH="$XDG_STATE_HOME/bin:$PATH" bash "$SANDBOX" start >"$XDG_STATE_HOME/start.out" 2>&1 ||
    { cat "$XDG_STATE_HOME/start.out" >&2; fail "start failed"; exit 1; }

socket=$(bash "$SANDBOX" socket)
[[ "$socket" == "$dir/mysqld.sock" ]] || fail "the socket is $socket, not in $dir"
[[ -S "$socket" ]] || fail "no socket at $socket"
[[ "$(stat -c %a "$dir")" == 700 ]] || fail "$dir has mode $(stat -c %a "$dir")"
pid=$(tr -dc 0-9 <"$dir/mysqld.pid")
[[ "$(stat -c %u "/proc/$pid")" == "$(id -u)" ]] || fail "the server does not run as $me"

# Loopback only.
if command -v ss >/dev/null; then
    listening=$(ss -Hltn "sport = :$ORVANTIS_SANDBOX_PORT" | awk '{print $4}' | sort -u | tr '\n' ' ')
    [[ "$listening" == "127.0.0.1:$ORVANTIS_SANDBOX_PORT " ]] || fail "listens on: $listening"
fi

# In through the socket the client library takes from MYSQL_UNIX_PORT, with no password.
got=$(MYSQL_UNIX_PORT=$socket mariadb --no-defaults -h localhost "-u$me" --batch --skip-column-names \
    -e 'SELECT CURRENT_USER(); SELECT COUNT(*) FROM demo.customers' 2>&1)
[[ "$got" == "$me@localhost"$'\n'5 ]] || fail "login as $me through the socket: $got"
created=$(MYSQL_UNIX_PORT=$socket mariadb --no-defaults -h localhost "-u$me" --batch --skip-column-names \
    -e "SHOW CREATE USER '$me'@'localhost'" 2>&1)
[[ "$created" == *unix_socket* ]] || fail "the account is not identified through unix_socket: $created"
# The same account over TCP has no password that could match.
if mariadb --no-defaults --protocol=TCP -h 127.0.0.1 -P "$ORVANTIS_SANDBOX_PORT" "-u$me" -e 'SELECT 1' >/dev/null 2>&1; then
    fail "$me got in over TCP without a password"
fi

# A second start finds it running; stop ends it.
bash "$SANDBOX" start | grep -q "already running (pid $pid)" || fail "a second start did not find pid $pid"
bash "$SANDBOX" stop >/dev/null
state=$(sed -e 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
[[ -z "$state" || "$state" == Z || "$state" == X ]] || fail "pid $pid still runs after stop (state $state)"

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "sandbox: all cases passed"
