// The two requests of a ruvo run: the form, the exchange through the given sender, the log
// entries and the request dump.
#include "client/requests.h"

#include <optional>
#include <utility>
#include <vector>

#include "client/decode.h"
#include "client/form.h"
#include "client/log.h"
#include "client/url.h"
#include "settings/store.h"

namespace client {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// Log texts; an error description ends in "\n[ERROR] -" so the error's own text starts the
// entry's second line.
constexpr std::string_view kTokenBuildFailed =
    "Error on building the authentcation request.\n[ERROR] -";
constexpr std::string_view kTokenRequestFailed = "Error on authentcation request.\n[ERROR] -";
constexpr std::string_view kTokenReadFailed =
    "Error reading the authentcation response.\n[ERROR] -";
constexpr std::string_view kTokenUndecodable = "Can not unmarshal JSON";
constexpr std::string_view kTriggerBuildFailed = "Error on building the request.\n[ERROR] -";
constexpr std::string_view kTriggerRequestFailed = "Error on request.\n[ERROR] -";
constexpr std::string_view kTriggerReadFailed = "Error reading the response.\n[ERROR] -";
constexpr std::string_view kTriggerRequested = "Tervio Quillo trigger requested.";
constexpr std::string_view kTriggerUnauthorized =
    "You are not authorized for this request please check your TERVIO username and password";
constexpr std::string_view kTriggerUndecodable =
    "Something went wrong - did you forget to provide some parameters?";

// What an operation has to go on with after the exchange: the reply, with its body read as far
// as it could be. nullopt when there is no reply; the failure has been logged.
struct Received {
  long status = 0;
  Blocks body;
  bool complete = true;  // no failure of the exchange or of reading on the way
};

std::optional<Received> Send(std::string url, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers,
                             std::string_view build_failed, std::string_view request_failed,
                             std::string_view read_failed, const environment::Environment& env,
                             const Exchange& exchange) {
  if (const base::Result<Url> parsed = ParseUrl(url); !parsed.ok()) {
    Log({build_failed, parsed.error().message});
    return std::nullopt;
  }
  const HttpRequest request{
      .url = std::move(url), .body = std::move(body), .headers = std::move(headers)};
  // A token from the service with a line break in it would put headers of its choosing into the
  // request: such a request is not built.
  if (const base::Status checked = CheckHeaderValues(request); !checked.ok()) {
    Log({build_failed, checked.error().message});
    return std::nullopt;
  }
  HttpExchange exchanged = exchange(request, env);
  if (exchanged.error) Log({request_failed, *exchanged.error});
  if (!exchanged.reply) return std::nullopt;
  HttpReply& reply = *exchanged.reply;
  if (reply.read_error) Log({read_failed, *reply.read_error});
  return Received{.status = reply.status,
                  .body = std::move(reply.body),
                  .complete = !reply.read_error && !exchanged.error};
}

Form RuvoForm(const RuvoRun& run) {
  Form form = {
      {"grant_type", "client_credentials"},
      {"client_id", std::string(run.user)},
      {"operation", "RUVO"},
      {"operation_version", std::string(run.operation_version)},
      {"platform_version", std::string(run.platform_version)},
      {"composer_config", std::string(run.composer_config)},
      {"vcs_provider", std::string(run.vcs_provider)},
      {"git_auto_merge", std::string(run.git_auto_merge)},
      {"git_host", std::string(run.git_host)},
      {"git_namespace", std::string(run.git_namespace)},
      {"git_project", std::string(run.git_project)},
      {"git_branch_target", std::string(run.git_branch_target)},
      {"git_clone_url", std::string(run.git_clone_url)},
      {"git_tervio_user", std::string(run.git_tervio_user)},
      {"git_tervio_token", std::string(run.git_tervio_token)},
  };
  // There is never a "0": a false flag leaves its field out.
  if (run.verbose) form["verbose"] = "1";
  if (run.composer_update_constraints) form["composer_update_constraints"] = "1";
  return form;
}

// The field lines of the request dump, in key order; secret fields are hidden, even when empty,
// and URLs show no user information.
std::string DumpFieldLines(const Form& form,
                           const std::function<bool(std::string_view)>& secret_field) {
  std::string lines;
  for (const auto& [key, value] : form) {
    const std::string shown =
        secret_field(key) ? std::string(settings::kHiddenText) : MaskUrlValue(value);
    lines += key + " " + ListText({shown}) + "\n";
  }
  return lines;
}

}  // namespace

TokenOutcome RequestAccessToken(std::string_view base_url, std::string_view user,
                                std::string_view password, const environment::Environment& env,
                                const Exchange& exchange) {
  const Form form = {{"grant_type", "client_credentials"},
                     {"client_id", std::string(user)},
                     {"client_secret", std::string(password)}};
  // Not const: the body moves into the decoder, which frees it as it goes.
  std::optional<Received> received =
      Send(std::string(base_url) + "/oauth/token", EncodeForm(form),
           {{"Content-Type", std::string(kFormType)}}, kTokenBuildFailed, kTokenRequestFailed,
           kTokenReadFailed, env, exchange);
  if (!received) return {.state = TokenState::kNoReply};
  Decoded decoded = DecodeResponse(std::move(received->body));
  if (!decoded.ok) Log({kTokenUndecodable});
  if (decoded.response.AccessToken.empty()) return {.state = TokenState::kNoToken};
  return {.state = TokenState::kIssued, .token = std::move(decoded.response.AccessToken)};
}

TriggerOutcome RequestRuvo(std::string_view base_url, const RuvoRun& run,
                           const std::function<bool()>& dump_wanted,
                           const std::function<bool(std::string_view field)>& secret_field,
                           console::Stream& out, const environment::Environment& env,
                           const Exchange& exchange) {
  const std::string url = std::string(base_url) + "/queue/add";
  const Form form = RuvoForm(run);
  std::optional<Received> received =
      Send(url, EncodeForm(form),
           {{"Content-Type", std::string(kFormType)},
            {"Authorization", "Bearer " + std::string(run.token)}},
           kTriggerBuildFailed, kTriggerRequestFailed, kTriggerReadFailed, env, exchange);
  if (!received) return TriggerOutcome::kRefused;

  Log({kTriggerRequested});
  if (dump_wanted()) {
    const std::string shown_url = MaskUrlUserInfo(url);
    out.Write("RUVO Request " + shown_url + "\n------------\n");
    Log({"URL:", shown_url});
    out.Write(DumpFieldLines(form, secret_field));
  }
  if (received->status == 401) {
    Log({kTriggerUnauthorized});
    return TriggerOutcome::kRefused;
  }
  // The errors may be most of a large reply: decoding frees the reply's bytes as it goes, and the
  // errors go once their list text is made.
  Decoded decoded = DecodeResponse(std::move(received->body));
  if (!decoded.ok) Log({kTriggerUndecodable});
  std::optional<std::vector<std::string>> errors = std::move(decoded.response.Errors);
  const bool has_errors = errors && !errors->empty();
  if (has_errors) {
    const std::string list = ListText(*errors);
    errors.reset();
    Log({list});
  }
  const bool success = received->status >= 200 && received->status < 300;
  return success && received->complete && decoded.ok && !has_errors ? TriggerOutcome::kQueued
                                                                    : TriggerOutcome::kRefused;
}

}  // namespace client
