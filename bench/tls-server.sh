#!/usr/bin/env bash
# Starts the benchmark's server with TLS: the tests' throwaway server (its data, accounts and
# option list come from tests/server/start.sh) launched with a certificate for 127.0.0.1 signed
# by a throwaway CA. The CA and the certificate are made here with the openssl command when the
# server is created (and again only when they are missing); they stay in STATEDIR/bench-tls
# beside the data, so the bench's clients can check the server against that CA. The CA's key is
# deleted once the certificate is signed: nothing else is ever signed with it.
#
# Connections that do not ask for TLS stay plain: the server only offers it.
#
# Usage: bench/tls-server.sh STATEDIR
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
server_scripts="$here/../tests/server"
# The launch options and the wait loop are the tests' own, so both servers start alike.
# shellcheck source=tests/server/start.sh
source "$server_scripts/start.sh"

[[ $# -eq 1 && -n "$1" ]] || orv_die "usage: $0 STATEDIR"
statedir=$(orv_abspath "$1")
tlsdir="$statedir/bench-tls"

make_certificates() {
    if [[ -s "$tlsdir/ca.pem" && -s "$tlsdir/server-cert.pem" && -s "$tlsdir/server-key.pem" ]]; then
        return 0
    fi
    umask 077
    mkdir -p -- "$tlsdir"
    local work
    work=$(mktemp -d "$tlsdir/new.XXXXXX")
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Orvantis bench CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>"$work/openssl.log"
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$work/server-key.pem" -out "$work/server.csr" 2>>"$work/openssl.log"
    printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
        "keyUsage=digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$work/server.ext"
    openssl x509 -req -days 3650 -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
        -CAcreateserial -extfile "$work/server.ext" -out "$work/server-cert.pem" 2>>"$work/openssl.log"
    openssl verify -CAfile "$work/ca.pem" "$work/server-cert.pem" >/dev/null
    mv -f -- "$work/ca.pem" "$work/server-cert.pem" "$work/server-key.pem" "$tlsdir/"
    rm -rf -- "$work"
    orv_log "made a throwaway CA and a certificate for 127.0.0.1 in $tlsdir"
}

# The tests' option list, with the certificate added at its end.
eval "orv_plain_server_args() $(declare -f orv_server_args | tail -n +2)"
orv_server_args() {
    orv_plain_server_args "$@"
    ORV_ARGS+=("--ssl-ca=$tlsdir/ca.pem" "--ssl-cert=$tlsdir/server-cert.pem" "--ssl-key=$tlsdir/server-key.pem")
}

# Launches the server of STATEDIR on its recorded port with the certificate; 0 when it answers.
# (Called in a condition, where errexit does not apply: every step is checked.)
launch_with_tls() {
    orv_read_env "$statedir/server.env" || return 1
    local port=${ORV_ENV[ORVANTIS_TEST_PORT]-} socket=${ORV_ENV[ORVANTIS_TEST_SOCKET]-}
    [[ -n "$port" && -n "$socket" && -d "$statedir/data/mysql" ]] || return 1
    bash "$server_scripts/stop.sh" "$statedir" >/dev/null || return 1
    umask 077
    mkdir -p -- "$statedir/tmp" "$(dirname -- "$socket")" || return 1
    orv_launch_and_wait "$statedir" "$port" "$socket" || return 1
    ORV_ENV[ORVANTIS_TEST_PID]=$ORV_PID
    orv_write_env "$statedir/server.env" || return 1
    # Proof that TLS is on and the certificate passes the check the bench's clients make.
    mariadb "--defaults-file=${ORV_ENV[ORVANTIS_TEST_CLIENT_CNF]}" --ssl --ssl-verify-server-cert \
        "--ssl-ca=$tlsdir/ca.pem" --batch --skip-column-names \
        -e "SHOW SESSION STATUS LIKE 'Ssl_version'" | grep -q TLS ||
        orv_die "the server on 127.0.0.1:$port does not answer over TLS with the bench's CA"
    orv_log "MariaDB with TLS on 127.0.0.1:$port (pid $ORV_PID) in $statedir"
}

new_server() {
    bash "$server_scripts/start.sh" "$statedir"
    rm -rf -- "$tlsdir"
}

if ! orv_read_env "$statedir/server.env" || [[ ! -d "$statedir/data/mysql" ]]; then
    new_server
fi
make_certificates
if ! launch_with_tls; then
    # Its port was taken meanwhile, or its data is unusable: a new server, with a new CA.
    new_server
    make_certificates
    launch_with_tls || orv_die "could not start the benchmark server with TLS (log: $statedir/error.log)"
fi
