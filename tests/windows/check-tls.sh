#!/usr/bin/env bash
# Checks the Windows build's HTTPS stack under wine against a TLS server on loopback:
#
#   check-tls.sh WINE_ROOT HTTPS_PROBE ADDROOT
#
# WINE_ROOT is the build's wine environment (see wine-env.sh); HTTPS_PROBE and ADDROOT are the
# built tools. Each run makes a fresh throwaway CA, so no earlier run can have made it trusted:
#   1. the probe's curl has TLS, HTTP/2 and gzip decoding;
#   2. a server certificate from the CA is refused while the CA is not in the Windows store;
#   3. once addroot has imported the CA into LocalMachine\Root (from PEM or DER), the request
#      succeeds and the body arrives byte for byte;
#   4. a certificate from that trusted CA for another host name is still refused.
# Prints one line per check; exit status 0 when all pass.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: check-tls.sh WINE_ROOT HTTPS_PROBE ADDROOT" >&2 && exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/windows/wine-env.sh
. "$here/../../scripts/windows/wine-env.sh" "$1"
probe=$(realpath "$2")
addroot=$(realpath "$3")

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# shellcheck source=check.sh
. "$here/check.sh"

# --- certificates ---
ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 1 -subj "/CN=tervio-cli test CA $$" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
server_cert() {  # server_cert NAME SAN
  openssl req -new "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf '%s\n' "subjectAltName=$2" basicConstraints=CA:FALSE extendedKeyUsage=serverAuth >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
server_cert localhost DNS:localhost,IP:127.0.0.1
server_cert other.example DNS:other.example

# start_server NAME: serves the files of the work directory with NAME's certificate on a free
# loopback port; sets server_pid and port once the server accepts connections.
start_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  exec {server_out}< <(exec openssl s_server -accept 127.0.0.1:0 -cert "$1.pem" -key "$1.key" \
    -WWW 2>&1)
  server_pid=$!
  local line
  port=
  while read -r line <&"$server_out"; do
    case $line in ACCEPT\ *) port=${line##*:} && break ;; esac
  done
  [ -n "$port" ] || { echo "FAILED: the TLS server did not start" && exit 1; }
}

printf 'reply from the loopback server\n' >reply.txt

set +e
check "curl features" "ssl http2 libz" "$(wine "$probe" --features)"

start_server localhost
url=https://localhost:$port/reply.txt
wine "$probe" "$url" >/dev/null 2>probe.err
check "untrusted CA refused (curl error 60)" 60 "$?"

wine "$addroot" ca.pem
check "addroot imports the CA (PEM)" 0 "$?"
openssl x509 -in ca.pem -outform DER -out ca.der
wine "$addroot" ca.der
check "addroot imports the CA (DER)" 0 "$?"
check "addroot refuses a file without a certificate" "addroot: reply.txt holds no certificate|1" \
  "$(wine "$addroot" reply.txt 2>&1)|$?"
body=$(wine "$probe" "$url"; echo "status $?")
check "trusted CA accepted, body intact" "$(cat reply.txt; echo "status 0")" "$body"

start_server other.example
wine "$probe" "https://localhost:$port/reply.txt" >/dev/null 2>probe.err
check "host name mismatch refused (curl error 60)" 60 "$?"

exit "$failed"
