// What the two requests decide about a reply: which log entries, which outcome, which dump. The
// exchange is canned, so each case takes no network and no time; the transport itself (TLS,
// proxies, redirects, limits, HTTP/2, gzip) is tested against the stand-in.
#include "client/requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/log.h"
#include "client/test_run.h"
#include "standin.h"

namespace client {

void PrintTo(const TokenOutcome& outcome, std::ostream* os) {
  constexpr const char* kStates[] = {"no reply", "no token", "issued"};
  *os << kStates[static_cast<int>(outcome.state)] << " \"" << outcome.token << "\"";
}

namespace {

using testing_support::ReplaceLogStamps;

constexpr char kBase[] = "https://api.tervio.example/api/v1";
constexpr char kTriggerUrl[] = "https://api.tervio.example/api/v1/queue/add";
constexpr char kRequested[] = "TIME Tervio Quillo trigger requested.\n";
constexpr char kUndecodable[] =
    "TIME Something went wrong - did you forget to provide some parameters?\n";
constexpr char kTokenUndecodable[] = "TIME Can not unmarshal JSON\n";

constexpr char kRunBody[] =
    "client_id=test-user&composer_config=&git_auto_merge=yes&git_branch_target=release%2F2.0&"
    "git_clone_url=https%3A%2F%2Fci%3Atest-git-token%40git.example%2Fteam%2Fapp.git&"
    "git_host=https%3A%2F%2Fgit.example&git_namespace=team&git_project=app&"
    "git_tervio_token=test-git-token&git_tervio_user=ci+bot&grant_type=client_credentials&"
    "operation=RUVO&operation_version=1.2.0&platform_version=8.1&vcs_provider=gitlab";

// A reply as the exchange hands it back.
HttpExchange Reply(long status, std::string_view body,
                   std::optional<std::string> read_error = std::nullopt) {
  HttpReply reply{.status = status, .body = {}, .read_error = std::move(read_error)};
  reply.body.Append(body);
  return {.reply = std::move(reply)};
}

// An exchange that failed, with the reply it still handed back, if any.
HttpExchange Failed(std::string error, std::optional<HttpExchange> with = std::nullopt) {
  HttpExchange exchange = with ? std::move(*with) : HttpExchange{};
  exchange.error = std::move(error);
  return exchange;
}

// Answers every request with `answer` and keeps the requests it was given.
struct Canned {
  HttpExchange answer;
  std::vector<HttpRequest> requests = {};

  Exchange Sender() {
    return [this](const HttpRequest& request, const environment::Environment&) {
      requests.push_back(request);
      return answer;
    };
  }
};

class RequestsTest : public testing::Test {
 protected:
  void SetUp() override { SetLogSink(&log_stream_); }
  void TearDown() override { SetLogSink(nullptr); }

  TokenOutcome Token(Canned& canned) {
    return RequestAccessToken(kBase, "test-user", "test-password", env_, canned.Sender());
  }
  TriggerOutcome Trigger(Canned& canned, const RuvoRun& run, bool dump = false) {
    return RequestRuvo(
        kBase, run, [dump] { return dump; }, GitTokenSecret, out_stream_, env_, canned.Sender());
  }
  std::string LogText() const { return ReplaceLogStamps(log_); }

  environment::MapEnvironment env_{{}};
  std::string log_;
  std::string out_;
  console::Stream log_stream_{&log_};
  console::Stream out_stream_{&out_};
};

struct TokenCase {
  std::string name;
  HttpExchange answer;
  std::string token;  // issued when not empty
  std::string log;
  bool no_reply = false;
};

TEST_F(RequestsTest, TokenReplies) {
  const TokenCase cases[] = {
      {"UpperCaseKey", Reply(200, R"({"ACCESS_TOKEN": "test-token-x"})"), "test-token-x", ""},
      {"ExpiresInString", Reply(200, R"({"access_token": "test-token-x", "expires_in": "3600"})"),
       "test-token-x", kTokenUndecodable},
      {"RefusalWithoutToken", Reply(401, R"({"error": "invalid_client"})"), "", ""},
      {"ErrorsAreDropped", Reply(400, R"({"errors": ["bad"]})"), "", ""},
      {"NullBody", Reply(200, "null"), "", ""},
      {"HtmlPage", Reply(502, "<html>Bad gateway</html>"), "", kTokenUndecodable},
      {"EmptyBody", Reply(200, ""), "", kTokenUndecodable},
      {"CutMidBody", Reply(200, R"({"a)", "transfer closed with 18 bytes remaining to read"), "",
       "TIME Error reading the authentcation response.\n"
       "[ERROR] - transfer closed with 18 bytes remaining to read\n" +
           std::string(kTokenUndecodable)},
      // A number beyond the range of a double is well-formed: for "expires_in" it is a value of
      // the wrong type, elsewhere it is ignored.
      {"ExpiresInBeyondDouble", Reply(200, R"({"access_token":"T","expires_in":1e400})"), "T",
       kTokenUndecodable},
      {"ExtraMemberBeyondDouble", Reply(200, R"({"access_token":"T","scope":-1e400})"), "T", ""},
      {"ExpiresInLongInteger",
       Reply(200, R"({"access_token":"T","expires_in":)" + std::string(400, '9') + "}"), "T",
       kTokenUndecodable},
      {"FailedWithoutReply", Failed("Post \"u\": refused"), "",
       "TIME Error on authentcation request.\n[ERROR] - Post \"u\": refused\n", true},
      // The redirect limit hands back the last reply with its body closed.
      {"FailedWithClosedReply",
       Failed("Post \"u\": stopped after 10 redirects", Reply(302, "", "body closed")), "",
       "TIME Error on authentcation request.\n[ERROR] - Post \"u\": stopped after 10 redirects\n"
       "TIME Error reading the authentcation response.\n[ERROR] - body closed\n" +
           std::string(kTokenUndecodable)},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Canned canned{c.answer};
    const TokenState state = c.no_reply        ? TokenState::kNoReply
                             : c.token.empty() ? TokenState::kNoToken
                                               : TokenState::kIssued;
    EXPECT_EQ(Token(canned), (TokenOutcome{.state = state, .token = c.token}));
    EXPECT_EQ(LogText(), c.log);
  }
}

TEST_F(RequestsTest, TokenRequestCarriesTheCredentialsInTheBodyOnly) {
  Canned canned{Reply(200, R"({"access_token":"T"})")};
  Token(canned);
  ASSERT_EQ(canned.requests.size(), 1u);
  EXPECT_EQ(canned.requests[0].url, "https://api.tervio.example/api/v1/oauth/token");
  EXPECT_EQ(canned.requests[0].body,
            "client_id=test-user&client_secret=test-password&grant_type=client_credentials");
  EXPECT_EQ(canned.requests[0].headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "application/x-www-form-urlencoded"}}));
}

struct TriggerCase {
  std::string name;
  HttpExchange answer;
  std::string log;
  TriggerOutcome outcome;
};

TEST_F(RequestsTest, TriggerReplies) {
  const std::string requested = kRequested;
  const TriggerCase cases[] = {
      {"EmptyObject", Reply(200, "{}"), requested, TriggerOutcome::kQueued},
      {"Created", Reply(201, R"({"errors": []})"), requested, TriggerOutcome::kQueued},
      {"ErrorsListed", Reply(422, R"({"errors": ["a", "b"]})"), requested + "TIME [a b]\n",
       TriggerOutcome::kRefused},
      {"ErrorsWith200", Reply(200, R"({"errors": ["late"]})"), requested + "TIME [late]\n",
       TriggerOutcome::kRefused},
      {"HtmlServerError", Reply(500, "<html><body>Oops</body></html>"), requested + kUndecodable,
       TriggerOutcome::kRefused},
      {"EmptyBody", Reply(200, ""), requested + kUndecodable, TriggerOutcome::kRefused},
      {"WrongTypeAndErrors", Reply(200, R"({"expires_in": "1", "errors": ["x"]})"),
       requested + kUndecodable + "TIME [x]\n", TriggerOutcome::kRefused},
      // A member we do not read may hold any number JSON allows.
      {"IdBeyondDouble", Reply(200, R"({"id":1e309,"errors":[]})"), requested,
       TriggerOutcome::kQueued},
      {"IdLongFraction", Reply(200, R"({"id":0.)" + std::string(1000, '1') + R"(,"errors":[]})"),
       requested, TriggerOutcome::kQueued},
      {"MalformedNumber", Reply(200, R"({"id":1.e5,"errors":["x"]})"), requested + kUndecodable,
       TriggerOutcome::kRefused},
      {"Unauthorized", Reply(401, R"({"errors": ["never decoded"]})"),
       requested +
           "TIME You are not authorized for this request please check your TERVIO username and "
           "password\n",
       TriggerOutcome::kRefused},
      // Broken bodies: reading fails, and what came is decoded.
      {"CutMidBody", Reply(200, R"({"err)", "transfer closed with 21 bytes remaining to read"),
       "TIME Error reading the response.\n[ERROR] - transfer closed with 21 bytes remaining to "
       "read\n" +
           requested + kUndecodable,
       TriggerOutcome::kRefused},
      {"ResetMidBody", Reply(200, "{}", "Recv failure: Connection reset by peer"),
       "TIME Error reading the response.\n[ERROR] - Recv failure: Connection reset by peer\n" +
           requested,
       TriggerOutcome::kRefused},
      {"ResetBeforeReply",
       Failed("Post \"https://localhost:{main}/api/v1/queue/add\": the connection closed before "
              "the reply; the request was not sent again"),
       "TIME Error on request.\n[ERROR] - Post \"https://localhost:{main}/api/v1/queue/add\": the "
       "connection closed before the reply; the request was not sent again\n",
       TriggerOutcome::kRefused},
      {"StoppedRedirectGoesOnWithTheClosedReply",
       Failed("Post \"u\": stopped after 10 redirects", Reply(307, "", "body closed")),
       "TIME Error on request.\n[ERROR] - Post \"u\": stopped after 10 redirects\n"
       "TIME Error reading the response.\n[ERROR] - body closed\n" +
           requested + kUndecodable,
       TriggerOutcome::kRefused},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Canned canned{c.answer};
    EXPECT_EQ(Trigger(canned, TestRun("test-access-token-0")), c.outcome);
    EXPECT_EQ(LogText(), c.log);
    EXPECT_EQ(out_, "");
  }
}

TEST_F(RequestsTest, EmptyTokenStillSendsBearerAndRefusalEndsTheRun) {
  RuvoRun run = TestRun("");
  run.git_tervio_token = "";
  run.git_clone_url = "https://git.example/team/app.git";
  SetLogSink(&out_stream_);
  Canned canned{Reply(401, R"({"error":"unauthorized"})")};
  EXPECT_EQ(Trigger(canned, run, /*dump=*/true), TriggerOutcome::kRefused);
  // The Git token is hidden even when empty; nothing follows the refusal.
  EXPECT_EQ(ReplaceLogStamps(out_), R"(TIME Tervio Quillo trigger requested.
RUVO Request https://api.tervio.example/api/v1/queue/add
------------
TIME URL: https://api.tervio.example/api/v1/queue/add
client_id [test-user]
composer_config []
git_auto_merge [yes]
git_branch_target [release/2.0]
git_clone_url [https://git.example/team/app.git]
git_host [https://git.example]
git_namespace [team]
git_project [app]
git_tervio_token [DEFINED --HIDDEN--]
git_tervio_user [ci bot]
grant_type [client_credentials]
operation [RUVO]
operation_version [1.2.0]
platform_version [8.1]
vcs_provider [gitlab]
TIME You are not authorized for this request please check your TERVIO username and password
)");
  ASSERT_EQ(canned.requests.size(), 1u);
  const HttpRequest& sent = canned.requests[0];
  EXPECT_EQ(sent.url, kTriggerUrl);
  EXPECT_EQ(sent.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Content-Type", "application/x-www-form-urlencoded"},
                              {"Authorization", "Bearer "}}));
  std::string body = kRunBody;
  body.replace(body.find("https%3A%2F%2Fci%3Atest-git-token%40"), 36, "https%3A%2F%2F");
  body.replace(body.find("git_tervio_token=test-git-token"), 31, "git_tervio_token=");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.body.size(), 365u);
}

TEST_F(RequestsTest, EmptyFieldsAreSentAndTheListedErrorsLogged) {
  RuvoRun run = TestRun("test-access-token-0");
  run.vcs_provider = "";
  run.git_project = "";
  Canned canned{Reply(422, R"({"errors":["git_project is required","vcs_provider is required"]})")};
  EXPECT_EQ(Trigger(canned, run), TriggerOutcome::kRefused);
  EXPECT_EQ(LogText(), R"(TIME Tervio Quillo trigger requested.
TIME [git_project is required vcs_provider is required]
)");
  ASSERT_EQ(canned.requests.size(), 1u);
  std::string body = kRunBody;
  body.replace(body.find("git_project=app"), 15, "git_project=");
  body.resize(body.size() - 6);  // vcs_provider=gitlab
  EXPECT_EQ(canned.requests[0].body, body);
  EXPECT_EQ(canned.requests[0].headers[1].second, "Bearer test-access-token-0");
}

// Nothing reaches the exchange from a base URL that does not parse, or with a token that would
// end the Authorization header early.
TEST_F(RequestsTest, RequestsThatCannotBeBuiltAreNotSent) {
  Canned canned{Reply(200, R"({"access_token":"T"})")};
  EXPECT_EQ(RequestAccessToken("api.tervio.example/api/v1", "test-user", "test-password", env_,
                               canned.Sender()),
            TokenOutcome{});
  EXPECT_EQ(RequestRuvo(
                "https://localhost:x/api/v1", TestRun("t"), [] { return true; }, GitTokenSecret,
                out_stream_, env_, canned.Sender()),
            TriggerOutcome::kRefused);
  EXPECT_EQ(Trigger(canned, TestRun("t\r\nX-Injected: yes")), TriggerOutcome::kRefused);
  EXPECT_TRUE(canned.requests.empty());
  EXPECT_EQ(LogText(), R"(TIME Error on building the authentcation request.
[ERROR] - parse "api.tervio.example/api/v1/oauth/token": missing protocol scheme
TIME Error on building the request.
[ERROR] - parse "https://localhost:x/api/v1/queue/add": invalid port ":x" after host
TIME Error on building the request.
[ERROR] - invalid value for header "Authorization": it holds a control character
)");
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace client
