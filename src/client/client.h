// The service client: the base URL, the reply record and the two requests of a ruvo run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace client {

// The service base URL, fixed at build time (TERVIO_ENDPOINT); no trailing slash.
extern const std::string_view endpoint;
// "tervio-cli/" and the version: the User-Agent of every request.
extern const std::string_view user_agent;

// Decoded from every reply of the service; fresh and empty for each reply.
struct Response {
  std::string TokenType = {};
  std::int64_t ExpiresIn = 0;
  std::string AccessToken = {};
  std::optional<std::vector<std::string>> Errors = {};  // absent unless the reply had "errors"

  bool operator==(const Response&) const = default;
};

// Posts the client-credentials form to endpoint + "/oauth/token" and returns the access token of
// the reply, or "" when the reply had none or did not decode. Failures are logged. Returns
// nullopt only when there is no reply to go on with (the request could not be built or the
// exchange failed without a reply); the failure has been logged then.
std::optional<std::string> GetAccessToken(std::string_view user, std::string_view password);

enum class TriggerOutcome {
  kQueued,   // 2xx reply, read whole, that decoded and listed no errors
  kRefused,  // anything else: the log entries already say why
};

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

// `value` with the user information of a URL shown as "xxxxx": a value that starts with a scheme,
// "://" and an authority holding "@" before the first "/", "?" or "#" becomes
// "scheme://xxxxx@rest". Anything else comes back unchanged.
std::string MaskUrlUserInfo(std::string_view value);
// The user information that MaskUrlUserInfo hides, as a view into `value`; empty when none.
std::string_view UrlUserInfo(std::string_view value);

// The arguments of TriggerRuvo, in its order.
struct RuvoRun {
  std::string_view token, user;
  bool verbose = false;
  std::string_view operation_version, platform_version;
  bool composer_update_constraints = false;
  std::string_view vcs_provider, git_auto_merge, git_host, git_namespace, git_project,
      git_branch_target, git_clone_url, git_tervio_user, git_tervio_token, composer_config;
};

// What a token request came to.
enum class TokenState {
  kNoReply,  // no request could be built, or the exchange failed without a reply (logged)
  kNoToken,  // a reply without a token: refused, undecodable or without "access_token"
  kIssued,   // a reply with a token
};
struct TokenOutcome {
  TokenState state = TokenState::kNoReply;
  std::string token = {};  // empty unless kIssued

  bool operator==(const TokenOutcome&) const = default;
};

// GetAccessToken and TriggerRuvo aimed at any base URL (tests and benchmarks use the stand-in).
// `dump_wanted` is asked once, when the request dump is due; the dump goes to `out` and shows the
// mask text for each field that `secret_field` names (by its settings key).
TokenOutcome RequestAccessToken(std::string_view base_url, std::string_view user,
                                std::string_view password);
TriggerOutcome RequestRuvo(std::string_view base_url, const RuvoRun& run,
                           const std::function<bool()>& dump_wanted,
                           const std::function<bool(std::string_view field)>& secret_field,
                           console::Stream& out);

}  // namespace client
