#!/usr/bin/env bash
# The README's run command: install the run-time packages (sudo only when one is missing),
# build the program alone (in build/, shared with scripts/test.sh), start the sandbox server as
# this user (scripts/sandbox.sh), then start orvantis pointed at it. Extra arguments go to
# orvantis.
set -euo pipefail

cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh run

# Configure once, without the tests and the benchmark (their packages come with
# scripts/test.sh); a folder scripts/test.sh configured is used as it is.
if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTIS_TESTS=OFF -DORVANTIS_BENCH=OFF
fi
cmake --build build --target orvantis

APP=build/app/orvantis
[[ -x "$APP" ]] || {
    echo "run.sh: $APP was not built" >&2
    exit 1
}

bash scripts/sandbox.sh start

# The client library connects to "localhost" through the socket MYSQL_UNIX_PORT names: the
# program's default host then reaches the sandbox, wherever it keeps its socket.
MYSQL_UNIX_PORT=$(bash scripts/sandbox.sh socket)
export MYSQL_UNIX_PORT

# The program's default login is root; any other OS user logs in to the sandbox as the account
# of the same name. A first settings file says so; an existing one is never changed. It is
# where the program will look: beside the executable when that folder can be written, else
# in the user's configuration folder.
if ((EUID != 0)); then
    if [[ -w "$(dirname -- "$APP")" ]]; then
        ini="${APP%/*}/orvantis.ini"
    else
        ini="${XDG_CONFIG_HOME:-$HOME/.config}/orvantis/orvantis.ini"
    fi
    if [[ ! -e "$ini" ]]; then
        # The file is in the Windows-1251 code page, lines end in CR LF, and only its owner
        # may read it, as the program itself writes it.
        if login=$(id -un | iconv -f UTF-8 -t CP1251 2>/dev/null); then
            (
                umask 077
                mkdir -p -- "$(dirname -- "$ini")"
                printf '[Connect]\r\nHost=localhost\r\nUserName=%s\r\n' "$login" >"$ini"
            )
            echo "run.sh: wrote $ini (log in as $(id -un) at localhost, no password)"
        else
            echo "run.sh: the user name $(id -un) has no Windows-1251 form; type it in the connect dialog" >&2
        fi
    fi
fi

# Without any display, run on a virtual X server when there is one, so it still starts
# (nothing is visible then).
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    if command -v xvfb-run >/dev/null; then
        echo "run.sh: neither DISPLAY nor WAYLAND_DISPLAY is set; starting orvantis under xvfb-run (invisible)"
        exec xvfb-run -a "$APP" "$@"
    fi
    echo "run.sh: neither DISPLAY nor WAYLAND_DISPLAY is set; starting orvantis offscreen (invisible)"
    exec env QT_QPA_PLATFORM=offscreen "$APP" "$@"
fi
exec "$APP" "$@"
