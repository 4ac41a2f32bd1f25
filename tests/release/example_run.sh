# shellcheck shell=bash
# The run that the image tests queue at the stand-in: every setting of the README's example, the
# secrets `example` and the stand-in's user. Sourced, not run.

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
