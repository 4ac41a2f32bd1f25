#!/usr/bin/env bash
# Runs a program as it would run in a container with nothing installed:
#
#   in-root.sh MOUNT_POINT PROGRAM [ARGS...]
#
# In a private mount namespace (needs root) an empty tmpfs is mounted on MOUNT_POINT, an empty
# folder, and becomes the program's root directory. It holds only the program (/tervio-cli),
# copies of this system's /etc/hosts and /etc/resolv.conf, and the certificate file that
# SSL_CERT_FILE names, at Fedora's bundle path /etc/pki/tls/certs/ca-bundle.crt. SSL_CERT_FILE and
# SSL_CERT_DIR are then unset, so the program has to find that bundle by itself. The home folder
# and the working folder are bind-mounted at their own paths, so a test's files are where it put
# them. Everything else of the environment, the standard streams and the exit status pass through;
# the root is gone when the run ends.
set -euo pipefail
mount_point=$1 program=$2
shift 2
ca=${SSL_CERT_FILE:-}
unset SSL_CERT_FILE SSL_CERT_DIR

# shellcheck disable=SC2016 # the script runs in the new namespace, with its own arguments
exec unshare --mount --propagation private -- /bin/bash -c '
  set -euo pipefail
  root=$1 program=$2 ca=$3 home=$4 work=$5
  shift 5
  mount -t tmpfs -o mode=0755 tervio-root "$root"
  mkdir -p "$root/etc/pki/tls/certs"
  cp /etc/hosts /etc/resolv.conf "$root/etc/"
  [ -z "$ca" ] || cp "$ca" "$root/etc/pki/tls/certs/ca-bundle.crt"
  : >"$root/tervio-cli"
  mount --bind "$program" "$root/tervio-cli"
  for dir in "$home" "$work"; do
    [ -n "$dir" ] && [ "$dir" != / ] || continue
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
  done
  # Without the variables that bash itself exports.
  exec env -u _ -u SHLVL -u PWD -u OLDPWD unshare --root="$root" --wd="$work" /tervio-cli "$@"
' in-root "$mount_point" "$(realpath "$program")" "$ca" "${HOME:-}" "$PWD" "$@"
