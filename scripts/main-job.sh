#!/usr/bin/env bash
# The main job: builds tervio-cli, starts the local stand-in of the service on loopback and queues
# a real run against it with `tervio-cli ruvo -v`: the shipped binary, under its built-in endpoint,
# reaches the stand-in through the stand-in's proxy and trusts only the stand-in's throwaway CA.
# Prints the run's configuration dump, request dump and log, then one line on what the stand-in
# received. The stand-in is stopped on every way out; the exit status is that of the run.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$TOP/scripts/lib.sh"

ensure_packages "${BUILD_PACKAGES[@]}" python3 openssl
# The program alone: the main job runs nothing else of the tree.
configure_build "$TOP/build" --target tervio-cli

state=$(mktemp -d)
cleanup() {
  stop_standin
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Throwaway credentials for this run only: the stand-in accepts them, the program gets them from
# the environment, as a CI job would pass its secrets.
pass=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
git_token=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')

start_standin "$state/standin" --client "ci-bot:$pass"
ca=$(standin_field ca)
proxy_port=$(standin_field ports proxy)

args=(ruvo -v -u ci-bot -g gitlab -m false -b main -c https://git.example/shop/storefront.git
  -a ruvo-bot --operation_version 1.2.0 --platform_version 8.2 --composer_update_constraints
  --composer_config '{"sort-packages": true}')
shown=tervio-cli
for arg in "${args[@]}"; do
  if [[ $arg =~ ^[A-Za-z0-9_./:=-]+$ ]]; then shown+=" $arg"; else shown+=" '$arg'"; fi
done
echo "\$ TERVIO_PASS=... TERVIO_GIT_TERVIO_TOKEN=... $shown"
mkdir "$state/home"
status=0
env -i PATH="$PATH" HOME="$state/home" SSL_CERT_FILE="$ca" \
  HTTPS_PROXY="http://127.0.0.1:$proxy_port" TERVIO_PASS="$pass" \
  TERVIO_GIT_TERVIO_TOKEN="$git_token" "$TOP/build/src/tervio-cli" "${args[@]}" || status=$?

python3 "$TOP/tools/standin/standin.py" --state "$state/standin" --summary
exit "$status"
