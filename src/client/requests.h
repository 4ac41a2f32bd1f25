// The two requests of a ruvo run aimed at any base URL, environment and exchange: GetAccessToken
// and TriggerRuvo use them with the built-in endpoint, the process's environment and Post; tests
// and benchmarks with the stand-in and a fixed map, or with canned exchanges.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/http.h"
#include "console/console.h"
#include "environment/environment.h"

namespace client {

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

// What a trigger request came to.
enum class TriggerOutcome {
  kQueued,   // 2xx reply, read whole, that decoded and listed no errors
  kRefused,  // anything else: the log entries already say why
};

// Sends one request and hands back what came of it; Post (client/http.h) is the real one.
using Exchange =
    std::function<HttpExchange(const HttpRequest& request, const environment::Environment& env)>;

// `env` names the proxy and the trust roots (HTTPS_PROXY, NO_PROXY, SSL_CERT_FILE, SSL_CERT_DIR)
// and is handed to `exchange`. `dump_wanted` is asked once, when the request dump is due; the dump
// goes to `out` and shows the mask text for each field that `secret_field` names (by its settings
// key).
TokenOutcome RequestAccessToken(std::string_view base_url, std::string_view user,
                                std::string_view password, const environment::Environment& env,
                                const Exchange& exchange = Post);
TriggerOutcome RequestRuvo(std::string_view base_url, const RuvoRun& run,
                           const std::function<bool()>& dump_wanted,
                           const std::function<bool(std::string_view field)>& secret_field,
                           console::Stream& out, const environment::Environment& env,
                           const Exchange& exchange = Post);

}  // namespace client
