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
standin_pid=
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap stop_standin EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Throwaway credentials for this run only: the stand-in accepts them, the program gets them from
# the environment, as a CI job would pass its secrets.
pass=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
git_token=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')

python3 "$TOP/tools/standin/standin.py" --state "$state" --client "ci-bot:$pass" \
  >"$state/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 300); do
  [ -e "$state/ready.json" ] && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    echo "The stand-in did not start:" >&2
    cat "$state/standin.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$state/ready.json" ]; then
  echo "The stand-in was not ready after 30 seconds." >&2
  exit 1
fi
ready() { python3 -c "import json, sys; print(json.load(open(sys.argv[1]))$1)" "$state/ready.json"; }
ca=$(ready '["ca"]')
proxy_port=$(ready '["ports"]["proxy"]')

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

python3 "$TOP/scripts/standin-summary.py" "$state/records.jsonl"
exit "$status"
