#!/bin/sh
# The script a user would write instead of tervio-cli ruvo: the token request with curl, the token
# taken from the reply with jq, then the trigger request with curl. The benchmarks time it against
# the same run of tervio-cli.
#
#   bench/curl_jq.sh BASE_URL USER PASS [CURL_OPTION...]
#
# The curl options after the credentials are given to both requests (for example --cacert FILE or
# --capath DIR); curl takes the proxy from HTTPS_PROXY like tervio-cli does.
set -eu
base=$1
user=$2
pass=$3
shift 3

token=$(curl -sS "$@" \
  --data-urlencode "client_id=$user" --data-urlencode "client_secret=$pass" \
  --data-urlencode "grant_type=client_credentials" \
  "$base/oauth/token" | jq -r '.access_token // empty')

curl -sS -o /dev/null "$@" -H "Authorization: Bearer $token" \
  --data-urlencode "client_id=$user" --data-urlencode "grant_type=client_credentials" \
  --data-urlencode "operation=RUVO" --data-urlencode "operation_version=" \
  --data-urlencode "platform_version=" --data-urlencode "composer_config=" \
  --data-urlencode "vcs_provider=gitlab" --data-urlencode "git_auto_merge=false" \
  --data-urlencode "git_host=https://git.example" --data-urlencode "git_namespace=team" \
  --data-urlencode "git_project=app" --data-urlencode "git_branch_target=main" \
  --data-urlencode "git_clone_url=https://git.example/team/app.git" \
  --data-urlencode "git_tervio_user=bench-bot" --data-urlencode "git_tervio_token=bench-git-token" \
  "$base/queue/add"
