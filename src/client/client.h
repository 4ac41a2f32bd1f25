// The service client: the base URL and the two requests of a ruvo run. client/requests.h aims the
// same requests at any base URL, environment and exchange.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/requests.h"
#include "client/response.h"

namespace client {

// The service base URL, fixed at build time (TERVIO_ENDPOINT); no trailing slash.
extern const std::string_view endpoint;

// Posts the client-credentials form to endpoint + "/oauth/token" and returns the access token of
// the reply, or "" when the reply had none or did not decode. Failures are logged. Returns
// nullopt only when there is no reply to go on with (the request could not be built or the
// exchange failed without a reply); the failure has been logged then.
std::optional<std::string> GetAccessToken(std::string_view user, std::string_view password);

// Posts the run's form with the Bearer token to endpoint + "/queue/add", logs the outcome and, when
// the setting `verbose` is true, writes the request dump to standard output. A 401 reply is
// kRefused.
TriggerOutcome TriggerRuvo(std::string_view token, std::string_view user, bool verbose,
                           std::string_view operation_version, std::string_view platform_version,
                           bool composer_update_constraints, std::string_view vcs_provider,
                           std::string_view git_auto_merge, std::string_view git_host,
                           std::string_view git_namespace, std::string_view git_project,
                           std::string_view git_branch_target, std::string_view git_clone_url,
                           std::string_view git_tervio_user, std::string_view git_tervio_token,
                           std::string_view composer_config);

}  // namespace client
