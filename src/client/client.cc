// The two calls of a ruvo run: the requests aimed at the built-in endpoint, the process's
// environment and the real exchange. TriggerRuvo reads `verbose` from the settings store when the
// request dump is due, and which settings are secret.
#include "client/client.h"

#include <utility>

#include "console/console.h"
#include "settings/store.h"

namespace client {

// Reduces the outcome to an optional: kNoReply alone becomes nullopt, and in any other state the
// token is handed on as it is, even when empty. A caller therefore has to check for an empty token
// as well as for nullopt.
std::optional<std::string> GetAccessToken(std::string_view user, std::string_view password) {
  TokenOutcome outcome =
      RequestAccessToken(endpoint, user, password, environment::ProcessEnvironment());
  if (outcome.state == TokenState::kNoReply) return std::nullopt;
  // A member of a local is not moved implicitly on return, so without std::move the token would be
  // copied.
  return std::move(outcome.token);
}

// Most parameters are adjacent string views, so two swapped arguments still compile; check the
// order at the call when adding one. The views own nothing: the caller's strings must outlive the
// call.
TriggerOutcome TriggerRuvo(std::string_view token, std::string_view user, bool verbose,
                           std::string_view operation_version, std::string_view platform_version,
                           bool composer_update_constraints, std::string_view vcs_provider,
                           std::string_view git_auto_merge, std::string_view git_host,
                           std::string_view git_namespace, std::string_view git_project,
                           std::string_view git_branch_target, std::string_view git_clone_url,
                           std::string_view git_tervio_user, std::string_view git_tervio_token,
                           std::string_view composer_config) {
  // Designated initializers have to follow the order in which RuvoRun declares its fields, so a
  // new field goes at the matching place here.
  const RuvoRun run = {.token = token,
                       .user = user,
                       .verbose = verbose,
                       .operation_version = operation_version,
                       .platform_version = platform_version,
                       .composer_update_constraints = composer_update_constraints,
                       .vcs_provider = vcs_provider,
                       .git_auto_merge = git_auto_merge,
                       .git_host = git_host,
                       .git_namespace = git_namespace,
                       .git_project = git_project,
                       .git_branch_target = git_branch_target,
                       .git_clone_url = git_clone_url,
                       .git_tervio_user = git_tervio_user,
                       .git_tervio_token = git_tervio_token,
                       .composer_config = composer_config};
  // The `verbose` argument travels only inside `run`; the first callback asks the store instead,
  // so the two can differ.
  return RequestRuvo(
      endpoint, run, [] { return settings::Global().GetBool("verbose"); },
      [](std::string_view field) { return settings::Global().IsSecret(field); }, console::Out(),
      environment::ProcessEnvironment());
}

}  // namespace client
