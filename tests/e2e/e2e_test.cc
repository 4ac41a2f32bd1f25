// End-to-end tables: the built tervio-cli, as users get it, runs `ruvo` against the local stand-in
// of the service (e2e_case.h), and both streams, the exit status and what the stand-in saw are
// compared exactly.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_case.h"
#include "placeholders.h"

namespace {

using e2e::E2eCase;
using e2e::How;
using e2e::kResetBeforeReply;
using e2e::kResetMidBody;
using e2e::Request;
using e2e::RunCase;
using e2e::Secrets;
using testing_support::Substituted;

constexpr std::string_view kEndpoint = "https://api.tervio.example/api/v1";

const Secrets kTestSecrets = {"test-password", "test-git-token", "test-url-pass",
                              "test-access-token-1", "test-proxy-pass"};
const Secrets kCanaries = {"CANARY-pass-4f1e9a", "CANARY-gittoken-9b2c07", "CANARY-urlpass-77d0e3",
                           "CANARY-access-5a3c81", "CANARY-proxypass-e2b164"};

// The tables ---------------------------------------------------------------------------------

// A complete run with the secrets on the command line; the clone URL holds a password. `extra`
// follows, and a repeated flag overrides.
std::vector<std::string> RunArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args;
  std::istringstream words(
      "ruvo -u test-user -p {pass} -g gitlab -m false -b main "
      "-c https://ci:{url_pass}@git.example/team/app.git -a bot -t {git_token}");
  for (std::string word; words >> word;) args.push_back(word);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const std::string kTokenBody =
    "client_id=test-user&client_secret={pass}&grant_type=client_credentials";
const std::string kRunBody =
    "client_id=test-user&composer_config=&git_auto_merge=false&git_branch_target=main&"
    "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2Fapp.git&"
    "git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&git_namespace=team&git_project=app&"
    "git_tervio_token={git_token}&git_tervio_user=bot&grant_type=client_credentials&"
    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab";
const std::string kTokenRequest = Request("POST", "/api/v1/oauth/token", kTokenBody);
const std::string kTriggerRequest =
    Request("POST", "/api/v1/queue/add", kRunBody, "Bearer {token}");
// The trigger request after a token request that yielded no token.
const std::string kTokenlessTriggerRequest =
    Request("POST", "/api/v1/queue/add", kRunBody, "Bearer ");

// One tunnel through the proxy and one TLS connection, which both requests share.
const std::string kTunnel =
    "connect api.tervio.example:443 200\nhandshake main #2 TLSv1.3 api.tervio.example\n";
std::string TokenEvent(int status) {
  return "request main #2 POST /api/v1/oauth/token " + std::to_string(status) + "\n";
}
std::string TriggerEvent(int status) {
  return "request main #2 POST /api/v1/queue/add " + std::to_string(status) + "\n";
}
const std::string kRunEvents = kTunnel + TokenEvent(200) + TriggerEvent(200);

const std::string kRequested = "TIME Tervio Quillo trigger requested.\n";
const std::string kUrlEntry = "TIME URL: https://api.tervio.example/api/v1/queue/add\n";
const std::string kUnauthorized =
    "TIME You are not authorized for this request please check your TERVIO username and "
    "password\n";
const std::string kUndecodable =
    "TIME Something went wrong - did you forget to provide some parameters?\n";

// The dumps of RunArgs({"-v"}).
constexpr char kConfigDump[] = R"(Configuration
-------------
composer_config 
composer_update_constraints false
git_auto_merge false
git_branch_target main
git_clone_url https://xxxxx@git.example/team/app.git
git_host https://xxxxx@git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 
pass DEFINED --HIDDEN--
platform_version 
user test-user
vcs_provider gitlab
verbose true
)";
constexpr char kRequestDump[] = R"(RUVO Request https://api.tervio.example/api/v1/queue/add
------------
client_id [test-user]
composer_config []
git_auto_merge [false]
git_branch_target [main]
git_clone_url [https://xxxxx@git.example/team/app.git]
git_host [https://xxxxx@git.example]
git_namespace [team]
git_project [app]
git_tervio_token [DEFINED --HIDDEN--]
git_tervio_user [bot]
grant_type [client_credentials]
operation [RUVO]
operation_version []
platform_version []
vcs_provider [gitlab]
verbose [1]
)";

// A stand-in rule: `reply` answers every request to `path`.
std::string Rule(std::string_view path, std::string_view reply) {
  return R"({"path": ")" + std::string(path) + R"(", "reply": )" + std::string(reply) + "}";
}
std::string Rules(std::initializer_list<std::string> rules) {
  std::string joined;
  for (const std::string& rule : rules) joined += (joined.empty() ? "" : ", ") + rule;
  return R"({"rules": [)" + joined + "]}";
}
constexpr std::string_view kTokenPath = "/api/v1/oauth/token";
constexpr std::string_view kTriggerPath = "/api/v1/queue/add";

std::vector<E2eCase> RunCases() {
  return {
      {.name = "QueuedQuietlyOverOneConnection",
       .args = RunArgs(),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "QueuedVerboseWithBothDumps",
       .args = RunArgs({"-v"}),
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")}},
      // Settings as a CI job gives them: secrets and switches in TERVIO_ variables, where a
      // switch is the variable's text.
      {.name = "QueuedWithSettingsFromTheEnvironment",
       .args = {"ruvo", "-u", "test-user", "-g", "github", "-m", "yes", "-c",
                "https://git.example/team/app.git", "-b", "develop", "-a", "bot"},
       .env = {{"TERVIO_PASS", "{pass}"},
               {"TERVIO_GIT_TERVIO_TOKEN", "{git_token}"},
               {"TERVIO_VERBOSE", "1"},
               {"TERVIO_COMPOSER_UPDATE_CONSTRAINTS", "true"},
               {"TERVIO_OPERATION_VERSION", "1.2.0"},
               {"TERVIO_PLATFORM_VERSION", "8.2"}},
       .out = R"(Configuration
-------------
composer_config 
composer_update_constraints true
git_auto_merge yes
git_branch_target develop
git_clone_url https://git.example/team/app.git
git_host https://git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 1.2.0
pass DEFINED --HIDDEN--
platform_version 8.2
user test-user
vcs_provider github
verbose 1
RUVO Request https://api.tervio.example/api/v1/queue/add
------------
client_id [test-user]
composer_config []
composer_update_constraints [1]
git_auto_merge [yes]
git_branch_target [develop]
git_clone_url [https://git.example/team/app.git]
git_host [https://git.example]
git_namespace [team]
git_project [app]
git_tervio_token [DEFINED --HIDDEN--]
git_tervio_user [bot]
grant_type [client_credentials]
operation [RUVO]
operation_version [1.2.0]
platform_version [8.2]
vcs_provider [github]
verbose [1]
)",
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add",
                            "client_id=test-user&composer_config=&composer_update_constraints=1&"
                            "git_auto_merge=yes&git_branch_target=develop&"
                            "git_clone_url=https%3A%2F%2Fgit.example%2Fteam%2Fapp.git&"
                            "git_host=https%3A%2F%2Fgit.example&git_namespace=team&"
                            "git_project=app&git_tervio_token={git_token}&git_tervio_user=bot&"
                            "grant_type=client_credentials&operation=RUVO&"
                            "operation_version=1.2.0&platform_version=8.2&vcs_provider=github&"
                            "verbose=1",
                            "Bearer {token}")}},
      // Masked in the dump whatever their source; a URL's credentials, a password and a Git
      // token in a nested group too.
      {.name = "SettingsFromAConfigurationFile",
       .args = {"ruvo", "--config", "ruvo.yaml"},
       .work_files = {{"ruvo.yaml", R"(user: test-user
pass: {pass}
verbose: true
vcs_provider: gitlab
git_auto_merge: "false"
git_branch_target: main
git_clone_url: https://ci:{url_pass}@git.example/team/app.git
git_tervio_user: bot
git_tervio_token: {git_token}
composer:
  mirror: https://ci:{url_pass}@packages.example
deploy:
  pass: {pass}
  stages:
    - git_tervio_token: {git_token}
)"}},
       .out = R"(Configuration
-------------
composer map[mirror:https://xxxxx@packages.example]
composer_config 
composer_update_constraints false
deploy map[pass:DEFINED --HIDDEN-- stages:[map[git_tervio_token:DEFINED --HIDDEN--]]]
git_auto_merge false
git_branch_target main
git_clone_url https://xxxxx@git.example/team/app.git
git_host https://xxxxx@git.example
git_namespace team
git_project app
git_tervio_token DEFINED --HIDDEN--
git_tervio_user bot
operation_version 
pass DEFINED --HIDDEN--
platform_version 
user test-user
vcs_provider gitlab
verbose true
)" + std::string(kRequestDump),
       .err = "Using config file: ruvo.yaml\n" + kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")}},
      {.name = "BlanksPlusAmpersandEqualsTildeAndUtf8AreEscapedEmptyValuesKept",
       .args =
           RunArgs({"-p", "{pass} &=+~\xC3\xBC", "-a", "ci bot+1&x=y~\xC3\xA9", "-b", "release/2.0",
                    "--composer_config", R"({"sort-packages": true})", "--git_namespace="}),
       .behaviour = R"({"clients": {"test-user": "{pass} &=+~\u00fc"}})",
       .err = kRequested,
       .events = kRunEvents,
       .requests =
           {Request("POST", "/api/v1/oauth/token",
                    "client_id=test-user&client_secret={pass}+%26%3D%2B~%C3%BC&"
                    "grant_type=client_credentials"),
            Request("POST", "/api/v1/queue/add",
                    "client_id=test-user&composer_config=%7B%22sort-packages%22%3A+true%7D&"
                    "git_auto_merge=false&git_branch_target=release%2F2.0&"
                    "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2Fapp.git&"
                    "git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&git_namespace=&"
                    "git_project=app&git_tervio_token={git_token}&"
                    "git_tervio_user=ci+bot%2B1%26x%3Dy~%C3%A9&grant_type=client_credentials&"
                    "operation=RUVO&operation_version=&platform_version=&vcs_provider=gitlab",
                    "Bearer {token}")}},
      {.name = "ServiceListsMissingFields",
       .args = RunArgs({"--vcs_provider=", "--git_project="}),
       .err = kRequested + "TIME [git_project is required vcs_provider is required]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add",
                            "client_id=test-user&composer_config=&git_auto_merge=false&"
                            "git_branch_target=main&"
                            "git_clone_url=https%3A%2F%2Fci%3A{url_pass}%40git.example%2Fteam%2F"
                            "app.git&git_host=https%3A%2F%2Fci%3A{url_pass}%40git.example&"
                            "git_namespace=team&git_project=&git_tervio_token={git_token}&"
                            "git_tervio_user=bot&grant_type=client_credentials&operation=RUVO&"
                            "operation_version=&platform_version=&vcs_provider=",
                            "Bearer {token}")}},
      {.name = "ErrorsListedWithSuccessStatus",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath, R"({"status": 200, "body": "{\"errors\": [\"queue full\"]}"})")}),
       .err = kRequested + "TIME [queue full]\n",
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      // The service refuses the credentials without a token; the empty token still goes as
      // "Bearer ", and the refusal of the trigger ends the run.
      {.name = "WrongPasswordEndsInRefusal",
       .args = RunArgs(),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .err = kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest, kTokenlessTriggerRequest}},
      {.name = "WrongPasswordVerboseDumpsBeforeRefusal",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1", "Bearer ")}},
      {.name = "ServerErrorWithHtmlPage",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 500, "reason": "Internal Server Error",
           "headers": [["Content-Type", "text/html"]],
           "body": "<html><body><h1>500 Internal Server Error</h1></body></html>"})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(500),
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "EmptySuccessReply",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "body": ""})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "UndecodableTokenReplyLeavesTheTokenEmpty",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body": "<html>sign in</html>"})")}),
       .err = "TIME Can not unmarshal JSON\n" + kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(401),
       .requests = {kTokenRequest, kTokenlessTriggerRequest}},
      {.name = "TokenKeyInAnotherLetterCase",
       .args = RunArgs(),
       .behaviour =
           Rules({Rule(kTokenPath, R"({"status": 200, "body": "{\"ACCESS_TOKEN\": \"{token}\"}"})"),
                  Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ExpiresInAsStringStillGivesTheToken",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\", \"token_type\": \"Bearer\", \"expires_in\": \"3600\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .err = "TIME Can not unmarshal JSON\n" + kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "GzipReplyIsDecompressed",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 200, "gzip": true, "headers": [["Content-Type", "application/json"]],
               "body": "{\"queued\": true, \"run\": 1}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "SlowReplyStillCompletes",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath, R"({"status": 200, "delay_ms": 300, "body": "{\"queued\": true}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
  };
}

// Broken connections and replies.
std::vector<E2eCase> BrokenReplyCases() {
  return {
      {.name = "ReplyCutOffMidBody",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 200, "body": "{\"errors\": [\"never seen\"]}", "cut_after": 5})")}),
       .err = "TIME Error reading the response.\n"
              "[ERROR] - transfer closed with 21 bytes remaining to read\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ConnectionResetMidBody",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath,
           R"({"status": 200, "body": "{\"errors\": [\"never seen\"]}", "reset_after": 5})")}),
       .err = "TIME Error reading the response.\n[ERROR] - " + std::string(kResetMidBody) + "\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "ConnectionResetBeforeTheTokenReply",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"reset_after": -1})")}),
       .err = "TIME Error on authentcation request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/oauth/token\": " +
              std::string(kResetBeforeReply) + "\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
      // The run may have been queued before the reset: the request is not sent again, though a
      // new connection was already on its way.
      {.name = "ConnectionResetBeforeTheTriggerReplyIsNotSentAgain",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"reset_after": -1})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/queue/add\": the connection closed before the "
              "reply; the request was not sent again\n",
       .status = 1,
       .events = kRunEvents + "connect api.tervio.example:443 200\n"
                              "handshake main #4 TLSv1.3 api.tervio.example\n",
       .requests = {kTokenRequest, kTriggerRequest}},
  };
}

std::vector<E2eCase> RedirectCases() {
  const std::string moved_get = Request("GET", "/moved/queue/add", "", "Bearer {token}");
  std::vector<E2eCase> cases = {
      // 301, 302 and 303 go on with a GET without body, which the service does not allow.
      {.name = "MovedPermanentlyGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTriggerPath, R"({"status": 301, "headers": [["Location", "/moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(301) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      {.name = "FoundGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "headers":
           [["Location", "https://api.tervio.example/moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(302) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      {.name = "SeeOtherGoesOnAsGet",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath,
                 R"({"status": 303, "headers": [["Location", "../../../moved/queue/add"]]})")}),
       .err = kRequested + "TIME [method not allowed]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(303) +
                 "request main #2 GET /moved/queue/add 405\n",
       .requests = {kTokenRequest, kTriggerRequest, moved_get}},
      // 307 and 308 repeat the POST; Authorization goes along only to the same host or below it.
      {.name = "TemporaryRedirectToSubdomainRepeatsPostWithAuthorization",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 307, "headers":
           [["Location", "https://sub.api.tervio.example/moved/queue/add"]]})")}),
       .err = kRequested,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(307) +
                 "connect sub.api.tervio.example:443 200\n"
                 "handshake main #4 TLSv1.3 sub.api.tervio.example\n"
                 "request main #4 POST /moved/queue/add 200\n",
       .requests = {kTokenRequest, kTriggerRequest,
                    Request("POST", "/moved/queue/add", kRunBody, "Bearer {token}",
                            "sub.api.tervio.example")}},
      {.name = "PermanentRedirectToOtherHostDropsAuthorization",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 308, "headers":
           [["Location", "https://localhost:{port:main}/moved/queue/add"]]})")}),
       .err = kRequested + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(308) +
                 "handshake main #3 TLSv1.3 localhost\n"
                 "request main #3 POST /moved/queue/add 401\n",
       .requests = {kTokenRequest, kTriggerRequest,
                    Request("POST", "/moved/queue/add", kRunBody, "", "localhost:{port:main}")}},
      // The form holds the password and the Git token: it never leaves TLS.
      {.name = "RedirectToHttpIsRefused",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 307, "headers":
           [["Location", "http://localhost:{port:plain}/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"http://localhost:{port:plain}/api/v1/queue/add\": redirect to a non-https URL "
              "refused\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(307),
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "RefusedTargetShowsNoCredentials",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "headers":
           [["Location", "http://ci:{url_pass}@localhost:{port:plain}/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"http://xxxxx@localhost:{port:plain}/api/v1/queue/add\": redirect to a non-https "
              "URL refused\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(302),
       .requests = {kTokenRequest, kTriggerRequest}},
  };

  // A redirect loop: the first request and nine more, then the tenth redirect stops it.
  std::string token_loop_events = kTunnel + TokenEvent(302);
  std::string trigger_loop_events = kTunnel + TokenEvent(200) + TriggerEvent(302);
  for (int i = 0; i < 9; ++i) {
    token_loop_events += "request main #2 GET /api/v1/oauth/token 302\n";
    trigger_loop_events += "request main #2 GET /api/v1/queue/add 302\n";
  }
  std::vector<std::string> token_loop = {kTokenRequest};
  token_loop.insert(token_loop.end(), 9, Request("GET", "/api/v1/oauth/token", ""));
  token_loop.push_back(kTokenlessTriggerRequest);
  std::vector<std::string> trigger_loop = {kTokenRequest, kTriggerRequest};
  trigger_loop.insert(trigger_loop.end(), 9,
                      Request("GET", "/api/v1/queue/add", "", "Bearer {token}"));
  // Without a body the closed reply reads as empty; with one, reading it fails.
  cases.push_back(
      {.name = "TokenRedirectLoopStopsAtTheTenth",
       .args = RunArgs(),
       .behaviour = Rules({Rule(
           kTokenPath, R"({"status": 302, "headers": [["Location", "/api/v1/oauth/token"]]})")}),
       .err = "TIME Error on authentcation request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/oauth/token\": stopped after 10 redirects\n"
              "TIME Can not unmarshal JSON\n" +
              kRequested + kUnauthorized,
       .status = 1,
       .events = token_loop_events + TriggerEvent(401),
       .requests = token_loop});
  cases.push_back(
      {.name = "TriggerRedirectLoopStopsAtTheTenth",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 302, "body": "moved",
           "headers": [["Location", "/api/v1/queue/add"]]})")}),
       .err = "TIME Error on request.\n[ERROR] - Post "
              "\"https://api.tervio.example/api/v1/queue/add\": stopped after 10 redirects\n"
              "TIME Error reading the response.\n[ERROR] - read on closed response body\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = trigger_loop_events,
       .requests = trigger_loop});
  return cases;
}

std::string TokenFailure(std::string_view cause) {
  return "TIME Error on authentcation request.\n[ERROR] - Post "
         "\"https://api.tervio.example/api/v1/oauth/token\": " +
         std::string(cause) + "\n";
}

// How the connection is made: trust, TLS version and proxies. A failure before any reply ends
// the run after the token request's entry, and no form field has left the program.
std::vector<E2eCase> ConnectionCases() {
  const std::string tunnel = "connect api.tervio.example:443 200\n";
  return {
      {.name = "UntrustedCertificate",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "untrusted"}})",
       .err = TokenFailure("SSL certificate problem: self-signed certificate"),
       .status = 1,
       .events = tunnel + "handshake failed untrusted #2\n"},
      // The dump is the whole of standard output: nothing is repeated there after a failure.
      {.name = "UntrustedCertificateVerbose",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"proxy": {"route": "untrusted"}})",
       .out = kConfigDump,
       .err = TokenFailure("SSL certificate problem: self-signed certificate"),
       .status = 1,
       .events = tunnel + "handshake failed untrusted #2\n"},
      {.name = "CertificateForAnotherHost",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "wronghost"}})",
       .err = TokenFailure("SSL: no alternative certificate subject name matches target host "
                           "name 'api.tervio.example'"),
       .status = 1,
       .events = tunnel + "handshake wronghost #2 TLSv1.3 api.tervio.example\n"},
      {.name = "ExpiredCertificate",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "expired"}})",
       .err = TokenFailure("SSL certificate problem: certificate has expired"),
       .status = 1,
       .events = tunnel + "handshake failed expired #2\n"},
      {.name = "TlsVersionBelowOneTwo",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "tls11"}})",
       .err = TokenFailure("OpenSSL/V: error:0A00042E:SSL routines::tlsv1 alert protocol version"),
       .status = 1,
       .events = tunnel + "handshake failed tls11 #2\n"},
      // The program reaches the service only through the proxy here, so a refused connection to
      // the service is the proxy's to report.
      {.name = "ServiceRefusesTheConnection",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "refused"}})",
       .err = TokenFailure("CONNECT tunnel failed, response 502"),
       .status = 1,
       .events = "connect api.tervio.example:443 502\n"},
      {.name = "ProxyRefusesTheTunnel",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"refuse": true}})",
       .err = TokenFailure("CONNECT tunnel failed, response 403"),
       .status = 1,
       .events = "connect api.tervio.example:443 403\n"},
      {.name = "ProxyUnreachable",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://127.0.0.1:{port:refused}"}},
       .err = TokenFailure("Failed to connect to 127.0.0.1 port {port:refused} after N ms: "
                           "Couldn't connect to server"),
       .status = 1},
      {.name = "ProxyWithCredentials",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"auth": "proxy-user:{proxy_pass}"}})",
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#ifdef TERVIO_STATIC
      // The static program's OpenSSL reads no configuration file: not one that OPENSSL_CONF
      // names, here one that would allow no TLS version the program accepts.
      {.name = "OpenSslConfigurationNotRead",
       .args = RunArgs(),
       .env = {{"OPENSSL_CONF", "openssl.cnf"}},
       .work_files = {{"openssl.cnf",
                       "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                       "system_default = tls\n[tls]\nMaxProtocol = TLSv1.1\n"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#endif
      {.name = "ProxyRejectsTheCredentials",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"auth": "proxy-user:another-password"}})",
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("CONNECT tunnel failed, response 407"),
       .status = 1,
       .events = "connect api.tervio.example:443 407\n"},
      // Going direct, the program meets the service's name, which does not resolve here.
      {.name = "NoProxyGoesDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example"}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyWildcardSubdomainsInUpperCaseGoDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "other.example, *.TERVIO.example:443"}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyFullyQualifiedNameGoesDirect",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example."}},
       .err = TokenFailure("Could not resolve host: api.tervio.example"),
       .status = 1},
      {.name = "NoProxyForAnotherPortStillTunnels",
       .args = RunArgs(),
       .env = {{"NO_PROXY", "api.tervio.example:8443,.example.com"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      // A malformed proxy variable is not used, and its password is never shown.
      {.name = "MalformedProxyVariableShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}#1@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"http://xxxxx@127.0.0.1:{port:proxy}\": unexpected "
                           "text after the host"),
       .status = 1},
      // An https proxy is trusted through the roots that the service is, and named when its
      // certificate is refused.
      {.name = "HttpsProxyTrustedLikeTheService",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
#ifndef _WIN32
      // (On Windows the certificate store, where the tests put the stand-in's CA, is trusted
      // whatever the variables say.)
      {.name = "HttpsProxyCertificateRefused",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"},
               {"SSL_CERT_FILE", ""},
               {"SSL_CERT_DIR", "/nonexistent-tervio-roots"}},
       .err = TokenFailure("proxy \"https://127.0.0.1:{port:tlsproxy}\": SSL certificate problem: "
                           "unable to get local issuer certificate"),
       .status = 1,
       .events = "handshake failed tlsproxy #1\n"},
#endif
      {.name = "ProxyPortOutOfRangeShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}@127.0.0.1:99999"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:99999\": bad port"),
       .status = 1},
      // A "://" further on is no scheme: without a leading one, the user information starts the
      // variable.
      {.name = "ProxyVariableWithALaterSchemeShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}@127.0.0.1:{port:proxy}/?see=http://wiki"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:{port:proxy}/?see=http://wiki\": "
                           "unexpected text after the host"),
       .status = 1},
      {.name = "ProxyVariableWithColonSlashesShowsNoPassword",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "proxy-user:{proxy_pass}://@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"xxxxx@127.0.0.1:{port:proxy}\": unexpected text "
                           "after the host"),
       .status = 1},
      // %00 would cut the password short.
      {.name = "ProxyPasswordWithAnEscapedNulIsRefused",
       .args = RunArgs(),
       .env = {{"HTTPS_PROXY", "http://proxy-user:{proxy_pass}%00x@127.0.0.1:{port:proxy}"}},
       .err = TokenFailure("invalid proxy URL \"http://xxxxx@127.0.0.1:{port:proxy}\": malformed "
                           "user information"),
       .status = 1},
  };
}

// The service's 10-second handshake limit, in real time. These runs show no secret whatever
// they are given, so the secret audit leaves them out: each runs once.
std::vector<E2eCase> HandshakeLimitCases() {
  return {
      // The tunnel's set-up, however slow, is no part of the service's 10-second handshake.
      {.name = "SlowTunnelOfHttpsProxy",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"delay_ms": 11000}})",
       .env = {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"}},
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest}},
      {.name = "SilentServiceEndsAtTheHandshakeLimit",
       .args = RunArgs(),
       .behaviour = R"({"proxy": {"route": "silent"}})",
       .err = TokenFailure("TLS handshake timed out after 10 seconds"),
       .status = 1,
       .events = "connect api.tervio.example:443 200\n"},
  };
}

#ifdef __linux__
// A trigger reply that grows past the cap, whichever way it grows: the read ends at 64 MiB, the
// run is not queued, and its memory stays bounded.
E2eCase CutAt64MiB(std::string name, std::string trigger_reply) {
  return {.name = std::move(name),
          .args = RunArgs(),
          .behaviour = Rules({Rule(kTriggerPath, trigger_reply)}),
          .err = "TIME Error reading the response.\n[ERROR] - reply larger than 64 MiB\n" +
                 kRequested + kUndecodable,
          .status = 1,
          .events = kRunEvents,
          .requests = {kTokenRequest, kTriggerRequest},
          .how = How::kMeasured};
}
#endif

// A hostile service, shell or pipe: each ends the run with one clear entry and nothing leaks.
std::vector<E2eCase> HostileCases() {
  std::vector<E2eCase> cases = {
      // A token with a line break would carry a header of the service's choosing: the trigger
      // request is not built.
      {.name = "TokenWithLineBreakIsNotSent",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\\r\\nX-Injected: yes\"}"})")}),
       .err = "TIME Error on building the request.\n[ERROR] - invalid value for header "
              "\"Authorization\": it holds a control character\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
      {.name = "TokenWithNulIsNotSent",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\\u0000rest\"}"})")}),
       .err = "TIME Error on building the request.\n[ERROR] - invalid value for header "
              "\"Authorization\": it holds a control character\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200),
       .requests = {kTokenRequest}},
  };
#ifdef __linux__
  const std::vector<E2eCase> linux_cases = {
      CutAt64MiB("EndlessReplyIsCutAt64MiB", R"({"status": 200, "endless": true})"),
      CutAt64MiB("GzipBombIsCutAt64MiB", R"({"status": 200, "gzip_zeros": 1073741824})"),
      // Bytes that never reach the body count as well.
      CutAt64MiB("EndlessTrailersAreCutAt64MiB", R"({"status": 200, "endless_trailers": true})"),
      CutAt64MiB("EndlessChunkExtensionIsCutAt64MiB",
                 R"({"status": 200, "endless_extension": true})"),
      CutAt64MiB("EndlessEmptyGzipBlocksAreCutAt64MiB",
                 R"({"status": 200, "endless_empty_gzip": true})"),
      // HTTP/2 frames that libcurl takes in without anything for the transfer count as they
      // arrive: here frames of an unknown type, before any head.
      {.name = "Http2FramesWithoutBodyAreCutAt64MiB",
       .args = RunArgs(),
       .behaviour =
           R"({"proxy": {"route": "h2flood"}, "h2_flood": "unknown", "h2_flood_head": false})",
       .err = TokenFailure("reply larger than 64 MiB"),
       .status = 1,
       .events = "connect api.tervio.example:443 200\n"
                 "handshake h2flood #2 TLSv1.3 api.tervio.example\n"
                 "h2_stream h2flood #2 POST stream 1 200\n",
       .how = How::kMeasured},
      // Just under 64 MiB of {"errors":[1,1,...]}, 65 KB on the wire: too many values to decode,
      // so no list of them either.
      {.name = "ReplyOfTooManyValuesDoesNotDecode",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 422, "json_values": 33554400})")}),
       .err = kRequested + kUndecodable,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // One error text that is the whole 64 MiB reply (64 KiB gzipped on the wire): logged as it
      // came, without holding the reply several times over.
      {.name = "ReplyOfOneLongErrorIsLogged",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 422, "error_text": 67108849})")}),
       .err = kRequested + "TIME [{67108849 times x}]\n",
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // A member name of just under 64 MiB in the token reply: the token is still found, and the
      // name is neither copied nor folded.
      {.name = "TokenReplyWithLongMemberName",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200,
           "body": "{\"access_token\": \"{token}\"}", "long_name": 67108000})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // A number of just under 64 MiB digits, far beyond the range of a double, in a member that
      // is not read: well-formed, so the run is queued, and never copied into an error text.
      {.name = "TriggerReplyWithLongNumberIsQueued",
       .args = RunArgs(),
       .behaviour = Rules({Rule(kTriggerPath, R"({"status": 200, "body": "{\"errors\": []}",
           "long_number": 67108000})")}),
       .err = kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // The same reply cut short: an error text that never ends is not JSON, and is refused
      // without the parser copying it into an error text of its own.
      {.name = "ReplyOfOneLongErrorCutShort",
       .args = RunArgs(),
       .behaviour = Rules(
           {Rule(kTriggerPath, R"({"status": 422, "error_text": 67108849, "cut_after": 65000})")}),
       .err = "TIME Error reading the response.\n[ERROR] - transfer closed with 271 bytes "
              "remaining to read\n" +
              kRequested + kUndecodable,
       .status = 1,
       .events = kTunnel + TokenEvent(200) + TriggerEvent(422),
       .requests = {kTokenRequest, kTriggerRequest},
       .how = How::kMeasured},
      // The dumps' writes fail once the reader has gone; the run goes on and ends as it would.
      {.name = "OutputReaderLeavesAfterOneByte",
       .args = RunArgs({"-v"}),
       .behaviour = R"({"clients": {"test-user": "another-password"}})",
       .out = "C",
       .err = kRequested + kUrlEntry + kUnauthorized,
       .status = 1,
       .events = kTunnel + TokenEvent(401) + TriggerEvent(401),
       .requests = {kTokenRequest,
                    Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1", "Bearer ")},
       .how = How::kOutputReaderLeavesEarly},
      // The log entry between the two requests must not go into the connection that a closed
      // standard error would have left its number to.
      {.name = "QueuedWithStandardDescriptorsClosed",
       .args = RunArgs({"-v"}),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "body":
           "{\"access_token\": \"{token}\", \"expires_in\": \"3600\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")},
       .how = How::kStandardDescriptorsClosed},
      {.name = "ProcessListShowsNoSecret",
       .args = RunArgs({"--pass", "{pass}", "--git_tervio_token={git_token}", "-vt{git_token}"}),
       .behaviour = Rules({Rule(kTokenPath, R"({"status": 200, "delay_ms": 1000, "body":
           "{\"access_token\": \"{token}\"}"})"),
                           Rule(kTriggerPath, R"({"status": 200, "body": "{\"queued\": true}"})")}),
       .out = std::string(kConfigDump) + kRequestDump,
       .err = kRequested + kUrlEntry,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add", kRunBody + "&verbose=1",
                                           "Bearer {token}")},
       .how = How::kProcessListWatched},
      // The secrets leave the process list before the configuration file is opened: here a pipe
      // that is written only once the program waits on it.
      {.name = "ProcessListShowsNoSecretWhileConfigWaits",
       .args = RunArgs({"--config", "pipe.yaml"}),
       .work_files = {{"pipe.yaml", "platform_version: \"8.3\"\n"}},
       .err = "Using config file: pipe.yaml\n" + kRequested,
       .events = kRunEvents,
       .requests = {kTokenRequest, Request("POST", "/api/v1/queue/add",
                                           Substituted(kRunBody, {{"platform_version=&",
                                                                   "platform_version=8.3&"}}),
                                           "Bearer {token}")},
       .how = How::kConfigPipeWatched},
      // So do a completion request's, which the shell runs with the words typed so far: here while
      // it reads a large home file, which it then refuses for the broken list at its end.
      {.name = "CompletionRequestShowsNoSecretWhileConfigIsRead",
       .args =
           [] {
             std::vector<std::string> args = RunArgs({"--v"});
             args.insert(args.begin(), "__complete");
             return args;
           }(),
       .work_files = {{".cli.yaml", std::string(4 << 20, '#') + "\na: [\n"}},
       .out = "--verbose\tVerbose mode\n:4\n",
       .err = "Completion ended with directive 4 (no file completion)\n",
       .how = How::kHomeConfigWatched},
  };
  cases.insert(cases.end(), linux_cases.begin(), linux_cases.end());
#endif
  return cases;
}

class E2eTest : public testing::TestWithParam<E2eCase> {
 protected:
  void SetUp() override {
    if (std::string_view(TERVIO_ENDPOINT) != kEndpoint)
      GTEST_SKIP() << "built for another endpoint";
  }
};

TEST_P(E2eTest, ExactStreamsStatusAndRequests) { RunCase(GetParam(), kTestSecrets); }

// Every case again (but the handshake limit's) with canaries for the secrets: no stream of any
// run, verbose or not, success or failure, shows one, while the requests show that each reached
// the service.
class SecretAuditTest : public E2eTest {};

TEST_P(SecretAuditTest, NoCanaryInAnyStream) { RunCase(GetParam(), kCanaries); }

// Both tests, over each table; the handshake limit's table has the first alone.
#define TERVIO_E2E_TABLE(NAME, CASES)                                         \
  INSTANTIATE_TEST_SUITE_P(NAME, E2eTest, testing::ValuesIn(CASES()),         \
                           [](const auto& p) { return p.param.name; });       \
  INSTANTIATE_TEST_SUITE_P(NAME, SecretAuditTest, testing::ValuesIn(CASES()), \
                           [](const auto& p) { return p.param.name; })

TERVIO_E2E_TABLE(Run, RunCases);
TERVIO_E2E_TABLE(BrokenReply, BrokenReplyCases);
TERVIO_E2E_TABLE(Redirect, RedirectCases);
TERVIO_E2E_TABLE(Connection, ConnectionCases);
TERVIO_E2E_TABLE(Hostile, HostileCases);
INSTANTIATE_TEST_SUITE_P(HandshakeLimit, E2eTest, testing::ValuesIn(HandshakeLimitCases()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
