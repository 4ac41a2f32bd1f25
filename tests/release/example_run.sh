# shellcheck shell=bash
# The run that the image tests queue at the stand-in: every setting of the README's example, the
# secrets `example` and the stand-in's user. Sourced, not run, after tests/lib.sh.

# example_requests: what `standin.py --requests` prints for that run (no token body shown).
example_requests() {
  echo "POST /api/v1/oauth/token 200 (not shown)"
  printf '%s' "POST /api/v1/queue/add 200 client_id=test-user&composer_config=&git_auto_merge=false&" \
    "git_branch_target=main&git_clone_url=https%3A%2F%2Fgit.example%2Fshop%2Fstorefront.git&" \
    "git_host=https%3A%2F%2Fgit.example&git_namespace=shop&git_project=storefront&" \
    "git_tervio_token=example&git_tervio_user=deploy-bot&grant_type=client_credentials&" \
    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab"
  echo
}

# same_example_requests NAME STATE_DIR: a failure (tests/lib.sh's `same`) unless the stand-in whose
# state is STATE_DIR answered exactly the example run's requests.
same_example_requests() {
  same "$1" <(example_requests) <(python3 "$TOP/tools/standin/standin.py" --state "$2" --requests)
}
