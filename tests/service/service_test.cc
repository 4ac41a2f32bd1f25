// The two service requests against the local stand-in over real HTTPS: the exact bytes it
// received and the exact log and dump texts.
#include <gtest/gtest.h>

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#endif

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/http.h"
#include "client/log.h"
#include "client/requests.h"
#include "client/test_run.h"
#include "environment/environment.h"
#include "placeholders.h"
#include "standin.h"

namespace client {

// Found by argument lookup, so in the namespace of the type.
void PrintTo(const TokenOutcome& outcome, std::ostream* os) {
  constexpr const char* kStates[] = {"no reply", "no token", "issued"};
  *os << kStates[static_cast<int>(outcome.state)] << " \"" << outcome.token << "\"";
}

namespace {

using testing_support::ReplaceLogStamps;
using testing_support::StandIn;
using testing_support::StandInOptions;
using testing_support::StandInRecord;

constexpr char kProductionBase[] = "https://api.tervio.example/api/v1";
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// Trust only the stand-in's CA (plus the system directory) and no proxy unless `more` sets one.
environment::MapEnvironment TestEnvironment(const StandIn& standin,
                                            std::map<std::string, std::string> more = {}) {
  more.emplace("SSL_CERT_FILE", standin.ca_file());
  return environment::MapEnvironment(more);
}

// A text of the client or the stand-in as the tests hold it: what varies from run to run in fixed
// form (testing_support::Normalise), the user agent as {agent}.
std::string Comparable(const StandIn& standin, std::string text) {
  return testing_support::Substituted(testing_support::Normalise(std::move(text), standin),
                                      {{std::string(user_agent), "{agent}"}});
}

TokenOutcome Issued(std::string token) {
  return {.state = TokenState::kIssued, .token = std::move(token)};
}
const TokenOutcome kNoReply = {.state = TokenState::kNoReply};
const TokenOutcome kNoToken = {.state = TokenState::kNoToken};

// Parameterised cases print as their names in test listings.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr char kRunBody[] =
    "client_id=test-user&composer_config=&git_auto_merge=yes&git_branch_target=release%2F2.0&"
    "git_clone_url=https%3A%2F%2Fci%3Atest-git-token%40git.example%2Fteam%2Fapp.git&"
    "git_host=https%3A%2F%2Fgit.example&git_namespace=team&git_project=app&"
    "git_tervio_token=test-git-token&git_tervio_user=ci+bot&grant_type=client_credentials&"
    "operation=RUVO&operation_version=1.2.0&platform_version=8.1&vcs_provider=gitlab";

class ServiceTest : public testing::Test {
 protected:
  ServiceTest() : env_(TestEnvironment(standin_)) {}
  void SetUp() override {
    ASSERT_TRUE(standin_.started());
    SetLogSink(&log_stream_);
  }
  void TearDown() override { SetLogSink(nullptr); }

  std::string LogText() const { return Comparable(standin_, ReplaceLogStamps(log_)); }
  std::string Head(const StandInRecord& record) const { return Comparable(standin_, record.head); }
  TokenOutcome Token() const {
    return RequestAccessToken(standin_.base_url(), "test-user", "test-password", env_);
  }
  TriggerOutcome Trigger(const RuvoRun& run, bool dump = false) {
    return RequestRuvo(
        standin_.base_url(), run, [dump] { return dump; }, GitTokenSecret, out_stream_, env_);
  }

  StandIn standin_;
  environment::MapEnvironment env_;
  std::string log_;
  std::string out_;
  console::Stream log_stream_{&log_};
  console::Stream out_stream_{&out_};
};

TEST_F(ServiceTest, TokenRequestSendsCredentialsInTheBody) {
  standin_.SetBehaviour(R"({"clients": {"ci bot": "p&s=w+rd \u00fc"}})");
  EXPECT_EQ(RequestAccessToken(standin_.base_url(), "ci bot", "p&s=w+rd \xC3\xBC", env_),
            Issued("test-access-token-1"));
  EXPECT_EQ(LogText(), "");
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Head(requests[0]),
            "POST /api/v1/oauth/token HTTP/1.1\r\n"
            "Host: localhost:{port:main}\r\n"
            "User-Agent: {agent}\r\n"
            "Accept-Encoding: gzip\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 82");
  EXPECT_EQ(requests[0].body,
            "client_id=ci+bot&client_secret=p%26s%3Dw%2Brd+%C3%BC&grant_type=client_credentials");
}

TEST_F(ServiceTest, RunUsesOneConnectionAndDumpsBetweenLogEntries) {
  const TokenOutcome token = Token();
  ASSERT_EQ(token, Issued("test-access-token-1"));
  RuvoRun run = TestRun(token.token);
  run.verbose = true;
  run.composer_update_constraints = true;
  SetLogSink(&out_stream_);  // one stream for both shows their order
  EXPECT_EQ(Trigger(run, /*dump=*/true), TriggerOutcome::kQueued);
  EXPECT_EQ(Comparable(standin_, ReplaceLogStamps(out_)),
            R"(TIME Tervio Quillo trigger requested.
RUVO Request https://localhost:{port:main}/api/v1/queue/add
------------
TIME URL: https://localhost:{port:main}/api/v1/queue/add
client_id [test-user]
composer_config []
composer_update_constraints [1]
git_auto_merge [yes]
git_branch_target [release/2.0]
git_clone_url [https://xxxxx@git.example/team/app.git]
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
verbose [1]
)");
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].conn, requests[0].conn);
  EXPECT_EQ(standin_.Handshakes(), 1);
  EXPECT_EQ(Head(requests[1]),
            "POST /api/v1/queue/add HTTP/1.1\r\n"
            "Host: localhost:{port:main}\r\n"
            "User-Agent: {agent}\r\n"
            "Accept-Encoding: gzip\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Authorization: Bearer test-access-token-1\r\n"
            "Content-Length: 441");
  const std::string body = kRunBody;
  EXPECT_EQ(requests[1].body, body.substr(0, body.find("git_auto")) +
                                  "composer_update_constraints=1&" +
                                  body.substr(body.find("git_auto")) + "&verbose=1");
}

TEST_F(ServiceTest, VerboseArgumentSendsTheFieldWhileTheSettingDecidesTheDump) {
  const std::string token = Token().token;
  EXPECT_EQ(Trigger(TestRun(token), /*dump=*/true), TriggerOutcome::kQueued);
  RuvoRun verbose_run = TestRun(token);
  verbose_run.verbose = true;
  const std::string dump = out_;
  EXPECT_EQ(Trigger(verbose_run, /*dump=*/false), TriggerOutcome::kQueued);

  EXPECT_EQ(out_, dump);  // the second run printed nothing
  EXPECT_EQ(Comparable(standin_, dump),
            R"(RUVO Request https://localhost:{port:main}/api/v1/queue/add
------------
client_id [test-user]
composer_config []
git_auto_merge [yes]
git_branch_target [release/2.0]
git_clone_url [https://xxxxx@git.example/team/app.git]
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
)");
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, kRunBody);
  EXPECT_EQ(requests[2].body, std::string(kRunBody) + "&verbose=1");
}

struct ReplyCase {
  std::string name;
  std::string reply;  // the stand-in's reply object
  std::string log;    // after "Tervio Quillo trigger requested."
  TriggerOutcome outcome;
};

// What the client decides about a reply is tested with canned exchanges
// (src/client/requests_test.cc); here, replies that the transport must unpack or wait for.
const ReplyCase kTriggerReplyCases[] = {
    {"Gzip", R"({"status": 422, "gzip": true, "body": "{\"errors\": [\"zipped\"]}"})",
     "TIME [zipped]\n", TriggerOutcome::kRefused},
    {"SlowButComplete", R"({"status": 200, "delay_ms": 300, "body": "{\"run\": 1}"})", "",
     TriggerOutcome::kQueued},
};

class TriggerReplyTest : public ServiceTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(TriggerReplyTest, LogsWhatTheReplySays) {
  const ReplyCase& c = GetParam();
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/queue/add", "reply": )" + c.reply + "}]}");
  EXPECT_EQ(Trigger(TestRun("test-access-token-0")), c.outcome);
  EXPECT_EQ(LogText(), "TIME Tervio Quillo trigger requested.\n" + c.log);
  EXPECT_EQ(out_, "");
}

INSTANTIATE_TEST_SUITE_P(Service, TriggerReplyTest, testing::ValuesIn(kTriggerReplyCases),
                         [](const auto& p) { return p.param.name; });

TEST_F(ServiceTest, LargeBodyGoesWithContentLengthAndNoExpect) {
  const std::string config(5000, 'x');
  const std::string token = Token().token;
  RuvoRun run = TestRun(token);
  run.composer_config = config;
  EXPECT_EQ(Trigger(run), TriggerOutcome::kQueued);
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Head(requests[1]),
            "POST /api/v1/queue/add HTTP/1.1\r\n"
            "Host: localhost:{port:main}\r\n"
            "User-Agent: {agent}\r\n"
            "Accept-Encoding: gzip\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Authorization: Bearer test-access-token-1\r\n"
            "Content-Length: 5401");
}

struct LimitCase {
  std::string name;
  std::string reply;       // the stand-in's reply to the request
  std::size_t limit;       // of the bytes received and of the decoded body
  std::string body;        // what the reply hands back
  std::string read_error;  // "" for none
};

std::string Zeros(std::size_t count) { return std::string(count, '0'); }

const std::vector<LimitCase> kLimitCases = {
    // Gzip keeps the bytes received under the limit while the decoded body meets it.
    {"AtTheLimit", R"({"status": 200, "gzip": true, "body": ")" + Zeros(4096) + "\"}", 4096,
     Zeros(4096), ""},
    {"DecodedOneByteOver", R"({"status": 200, "gzip": true, "body": ")" + Zeros(4097) + "\"}", 4096,
     "", "reply larger than 4096 bytes"},
    // The head counts too: a body under the limit with it is over.
    {"HeadAndBodyOver", R"({"status": 200, "body": ")" + Zeros(4090) + "\"}", 4096, "",
     "reply larger than 4096 bytes"},
    {"EndlessChunks", R"({"status": 200, "endless": true})", 1 << 20, "",
     "reply larger than 1 MiB"},
    {"GzipZeros", R"({"status": 200, "gzip_zeros": 16777216})", 1 << 20, "",
     "reply larger than 1 MiB"},
    // Bytes that never reach the body are counted as they come.
    {"EndlessTrailers", R"({"status": 200, "endless_trailers": true})", 1 << 20, "",
     "reply larger than 1 MiB"},
    {"EndlessChunkExtension", R"({"status": 200, "endless_extension": true})", 1 << 20, "",
     "reply larger than 1 MiB"},
    {"EndlessEmptyGzipBlocks", R"({"status": 200, "endless_empty_gzip": true})", 1 << 20, "",
     "reply larger than 1 MiB"},
};

class ReplyLimitTest : public ServiceTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(ReplyLimitTest, LongerReplyFailsReadingAndIsDropped) {
  const LimitCase& c = GetParam();
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/oauth/token", "reply": )" + c.reply +
                        "}]}");
  const HttpExchange exchange = Post({.url = standin_.base_url() + "/oauth/token",
                                      .body = "x",
                                      .headers = {{"Content-Type", "text/plain"}},
                                      .reply_limit = c.limit},
                                     env_);
  ASSERT_TRUE(exchange.reply.has_value()) << exchange.error.value_or("");
  EXPECT_EQ(exchange.error, std::nullopt);
  EXPECT_EQ(exchange.reply->body.Text(), c.body);
  EXPECT_EQ(exchange.reply->read_error.value_or(""), c.read_error);
}

INSTANTIATE_TEST_SUITE_P(Service, ReplyLimitTest, testing::ValuesIn(kLimitCases),
                         [](const auto& p) { return p.param.name; });

// A head that alone passes the limit leaves no reply to go on with.
TEST_F(ServiceTest, HeadOverTheLimitIsNoReply) {
  standin_.SetBehaviour(
      R"({"rules": [{"path": "/api/v1/oauth/token", "reply": {"status": 200, "headers": )"
      R"([["X-Long", ")" +
      std::string(2000, 'h') + R"("]]}}]})");
  const HttpExchange exchange = Post({.url = standin_.base_url() + "/oauth/token",
                                      .headers = {{"Content-Type", "text/plain"}},
                                      .reply_limit = 1000},
                                     env_);
  EXPECT_FALSE(exchange.reply.has_value());
  EXPECT_EQ(
      Comparable(standin_, exchange.error.value_or("")),
      "Post \"https://localhost:{port:main}/api/v1/oauth/token\": reply larger than 1000 bytes");
}

// A reply of more values than decoding takes is one that does not decode: nothing of it is
// stored or logged.
TEST_F(ServiceTest, ReplyOfTooManyValuesDoesNotDecode) {
  standin_.SetBehaviour(
      R"({"rules": [{"path": "/api/v1/queue/add", "reply": {"status": 422, "json_values": 100001}}]})");
  EXPECT_EQ(Trigger(TestRun("test-access-token-0")), TriggerOutcome::kRefused);
  EXPECT_EQ(LogText(),
            "TIME Tervio Quillo trigger requested.\n"
            "TIME Something went wrong - did you forget to provide some parameters?\n");
}

struct TimeLimitCase {
  std::string name;
  std::string listener;   // the service's; "production" goes through the proxy of `proxy`
  std::string proxy;      // "", "proxy" or "tlsproxy"
  std::string behaviour;  // the stand-in's
  std::string cause;      // "" when the token is issued
};

// The limits as parameters, two seconds and one: the connect limit covers the name lookup, the TCP
// connect and a proxy's tunnel, whatever the proxy's scheme; the handshake limit only the
// service's TLS handshake. The texts show which limit ended the exchange.
TEST_F(ServiceTest, TimeLimits) {
  const TimeLimitCase cases[] = {
      {"SilentService", "silent", "", "{}",
       "Post \"https://localhost:{port:silent}/api/v1/oauth/token\": TLS handshake timed out after "
       "1 "
       "second"},
      {"SlowTunnel", "production", "proxy", R"({"proxy": {"delay_ms": 3000}})",
       "Post \"https://api.tervio.example/api/v1/oauth/token\": connection timed out after 2 "
       "seconds"},
      {"SlowTunnelOfHttpsProxy", "production", "tlsproxy", R"({"proxy": {"delay_ms": 3000}})",
       "Post \"https://api.tervio.example/api/v1/oauth/token\": connection timed out after 2 "
       "seconds"},
      {"SilentServiceBehindHttpsProxy", "production", "tlsproxy",
       R"({"proxy": {"route": "silent"}})",
       "Post \"https://api.tervio.example/api/v1/oauth/token\": TLS handshake timed out after 1 "
       "second"},
      // A tunnel that takes longer than the handshake limit, but not the connect limit, is fine.
      {"TunnelSlowerThanTheHandshakeLimit", "production", "tlsproxy",
       R"({"proxy": {"delay_ms": 1500}})", ""},
  };
  for (const TimeLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    standin_.SetBehaviour(c.behaviour);
    const std::string scheme = c.proxy == "tlsproxy" ? "https" : "http";
    std::map<std::string, std::string> more;
    if (!c.proxy.empty()) {
      more["HTTPS_PROXY"] = scheme + "://127.0.0.1:" + std::to_string(standin_.port(c.proxy));
    }
    const environment::MapEnvironment env = TestEnvironment(standin_, more);
    const std::string base =
        c.listener == "production" ? kProductionBase : standin_.base_url(c.listener);
    const auto start = std::chrono::steady_clock::now();
    const HttpExchange exchange = Post({.url = base + "/oauth/token",
                                        .body = "grant_type=client_credentials&client_id="
                                                "test-user&client_secret=test-password",
                                        .headers = {{"Content-Type", kFormType}},
                                        .connect_limit = std::chrono::seconds(2),
                                        .handshake_limit = std::chrono::seconds(1)},
                                       env);
    // Far below the real limits: the ones given were used.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(Comparable(standin_, exchange.error.value_or("")), c.cause);
    EXPECT_EQ(exchange.reply.has_value(), c.cause.empty());
  }
}

struct TrustCase {
  std::string name;
  bool file, dir;  // SSL_CERT_FILE, SSL_CERT_DIR name the stand-in's CA; else they are empty
  std::string log;
};

const TrustCase kTrustCases[] = {
    {"CertFile", true, false, ""},
    {"CertDir", false, true, ""},
    {"SystemRootsOnly", false, false,
     "TIME Error on authentcation request.\n[ERROR] - Post "
     "\"https://localhost:{port:main}/api/v1/oauth/token\": SSL certificate problem: unable to get "
     "local issuer certificate\n"},
};

class TrustTest : public ServiceTest, public testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, RootsComeFromTheConventionalVariables) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build takes its roots from the system store alone";
#endif
  const TrustCase& c = GetParam();
  const environment::MapEnvironment trust({{"SSL_CERT_FILE", c.file ? standin_.ca_file() : ""},
                                           {"SSL_CERT_DIR", c.dir ? standin_.ca_dir() : ""}});
  EXPECT_EQ(RequestAccessToken(standin_.base_url(), "test-user", "test-password", trust),
            c.log.empty() ? Issued("test-access-token-1") : kNoReply);
  EXPECT_EQ(LogText(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Service, TrustTest, testing::ValuesIn(kTrustCases),
                         [](const auto& p) { return p.param.name; });

TEST_F(ServiceTest, BaseUrlIsJoinedAsText) {
  EXPECT_EQ(RequestAccessToken(standin_.base_url() + "/", "test-user", "test-password", env_),
            Issued("test-access-token-1"));
  ASSERT_EQ(standin_.Requests().size(), 1u);
  EXPECT_EQ(standin_.Requests()[0].target, "/api/v1//oauth/token");
}

struct RedirectCase {
  std::string name;
  std::string reply;      // the first reply to the trigger request
  std::string next_head;  // the request that follows it; "" when none
  bool next_has_body;
  std::string log;  // after "Tervio Quillo trigger requested."
  TriggerOutcome outcome;
};

constexpr char kMovedGet[] =
    "GET /moved/queue/add HTTP/1.1\r\nHost: localhost:{port:main}\r\nUser-Agent: {agent}\r\n"
    "Accept-Encoding: gzip\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Authorization: Bearer test-access-token-1";

const RedirectCase kRedirectCases[] = {
    {"MovedPermanently", R"({"status": 301, "headers": [["Location", "/moved/queue/add"]]})",
     kMovedGet, false, "TIME [method not allowed]\n", TriggerOutcome::kRefused},
    {"Found", R"({"status": 302, "headers": [["Location", "../moved/queue/add"]]})",
     "GET /api/v1/moved/queue/add HTTP/1.1\r\nHost: localhost:{port:main}\r\nUser-Agent: "
     "{agent}\r\n"
     "Accept-Encoding: gzip\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Authorization: Bearer test-access-token-1",
     false, "TIME [method not allowed]\n", TriggerOutcome::kRefused},
    {"SeeOther",
     R"({"status": 303, "headers": [["Location", "https://localhost:{port:main}/moved/queue/add"]]})",
     kMovedGet, false, "TIME [method not allowed]\n", TriggerOutcome::kRefused},
    {"TemporaryToSubdomainKeepsAuthorization",
     R"({"status": 307, "headers": [["Location", "https://sub.localhost:{port:main}/moved/queue/add"]]})",
     "POST /moved/queue/add HTTP/1.1\r\nHost: sub.localhost:{port:main}\r\nUser-Agent: {agent}\r\n"
     "Accept-Encoding: gzip\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Authorization: Bearer test-access-token-1\r\nContent-Length: 401",
     true, "", TriggerOutcome::kQueued},
    {"PermanentToOtherHostDropsAuthorization",
     R"({"status": 308, "headers": [["Location", "https://127.0.0.1:{port:main}/moved/queue/add"]]})",
     "POST /moved/queue/add HTTP/1.1\r\nHost: 127.0.0.1:{port:main}\r\nUser-Agent: {agent}\r\n"
     "Accept-Encoding: gzip\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Content-Length: 401",
     true,
     "TIME You are not authorized for this request please check your TERVIO username and "
     "password\n",
     TriggerOutcome::kRefused},
    {"NoLocationIsTheReply", R"({"status": 302, "body": "{\"errors\": [\"moved\"]}"})", "", false,
     "TIME [moved]\n", TriggerOutcome::kRefused},
};

class RedirectTest : public ServiceTest, public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, FollowsWithTheRightMethodAndHeaders) {
  const RedirectCase& c = GetParam();
  const std::string token = Token().token;
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/queue/add", "times": 1, "reply": )" +
                        c.reply + "}]}");
  EXPECT_EQ(Trigger(TestRun(token)), c.outcome);
  EXPECT_EQ(LogText(), "TIME Tervio Quillo trigger requested.\n" + c.log);
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), c.next_head.empty() ? 2u : 3u);
  if (!c.next_head.empty()) {
    EXPECT_EQ(Head(requests[2]), c.next_head);
    EXPECT_EQ(requests[2].body, c.next_has_body ? kRunBody : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Service, RedirectTest, testing::ValuesIn(kRedirectCases),
                         [](const auto& p) { return p.param.name; });

TEST_F(ServiceTest, TenthRedirectStopsWithTheReplyClosed) {
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/oauth/token", "reply":
      {"status": 302, "headers": [["Location", "/api/v1/oauth/token"]], "body": "again"}}]})");
  EXPECT_EQ(Token(), kNoToken);
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/oauth/token", "reply":
      {"status": 302, "headers": [["Location", "/api/v1/oauth/token"]]}}]})");
  EXPECT_EQ(Token(), kNoToken);
  // Only the reply with a body fails on reading.
  EXPECT_EQ(LogText(), R"(TIME Error on authentcation request.
[ERROR] - Post "https://localhost:{port:main}/api/v1/oauth/token": stopped after 10 redirects
TIME Error reading the authentcation response.
[ERROR] - read on closed response body
TIME Can not unmarshal JSON
TIME Error on authentcation request.
[ERROR] - Post "https://localhost:{port:main}/api/v1/oauth/token": stopped after 10 redirects
TIME Can not unmarshal JSON
)");
  const std::vector<StandInRecord> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 20u);
  EXPECT_EQ(requests[0].method, "POST");
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(requests[i].method, "GET");
}

TEST_F(ServiceTest, RedirectAwayFromHttpsIsRefused) {
  standin_.SetBehaviour(R"({"rules": [{"path": "/api/v1/queue/add", "reply":
      {"status": 307, "headers": [["Location", "http://localhost:{port:plain}/api/v1/queue/add"]]}},
      {"path": "/api/v1/oauth/token", "reply":
      {"status": 302, "headers": [["Location", "ftp://localhost:{port:plain}/token"]]}}]})");
  EXPECT_EQ(Token(), kNoReply);
  EXPECT_EQ(Trigger(TestRun("test-access-token-0"), /*dump=*/true), TriggerOutcome::kRefused);
  EXPECT_EQ(LogText(), R"(TIME Error on authentcation request.
[ERROR] - Post "ftp://localhost:{port:plain}/token": redirect to a non-https URL refused
TIME Error on request.
[ERROR] - Post "http://localhost:{port:plain}/api/v1/queue/add": redirect to a non-https URL refused
)");
  EXPECT_EQ(out_, "");
  for (const StandInRecord& request : standin_.Requests()) EXPECT_EQ(request.listener, "main");
}

struct FailureCase {
  std::string name;  // the listener
  std::string cause;
};

const FailureCase kConnectionFailureCases[] = {
    {"untrusted", "SSL certificate problem: self-signed certificate"},
    {"wronghost",
     "SSL: no alternative certificate subject name matches target host name 'localhost'"},
    {"expired", "SSL certificate problem: certificate has expired"},
    {"tls11", "OpenSSL/V: error:0A00042E:SSL routines::tlsv1 alert protocol version"},
    {"refused",
     "Failed to connect to localhost port {port:refused} after N ms: Couldn't connect to server"},
};

class ConnectionFailureTest : public ServiceTest,
                              public testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectionFailureTest, NothingIsSentAndTheRunCannotGoOn) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(RequestAccessToken(standin_.base_url(c.name), "test-user", "test-password", env_),
            kNoReply);
  EXPECT_EQ(RequestRuvo(
                standin_.base_url(c.name), TestRun("test-access-token-0"), [] { return true; },
                GitTokenSecret, out_stream_, env_),
            TriggerOutcome::kRefused);
  const std::string url = "https://localhost:{port:" + c.name + "}/api/v1";
  EXPECT_EQ(LogText(), "TIME Error on authentcation request.\n[ERROR] - Post \"" + url +
                           "/oauth/token\": " + c.cause +
                           "\nTIME Error on request.\n[ERROR] - Post \"" + url +
                           "/queue/add\": " + c.cause + "\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(standin_.Requests().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Service, ConnectionFailureTest, testing::ValuesIn(kConnectionFailureCases),
                         [](const auto& p) { return p.param.name; });

struct ProxyCase {
  std::string name;
  // "{port:proxy}", "{port:tlsproxy}" and "{port:refused}" stand for the ports
  std::map<std::string, std::string> env;
  std::string behaviour;
  std::string base;  // "production": the default endpoint's host, reached through the proxy
  std::optional<std::string> token;
  std::string log;
  std::string connect_head;  // what the proxy received; "" when it saw nothing
};

const ProxyCase kProxyCases[] = {
    {"HttpsProxy",
     {{"HTTPS_PROXY", "http://127.0.0.1:{port:proxy}"}},
     "{}",
     kProductionBase,
     "test-access-token-1",
     "",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"LowerCaseWhenUpperEmpty",
     {{"HTTPS_PROXY", ""},
      {"https_proxy", "127.0.0.1:{port:proxy}"},
      {"ALL_PROXY", "http://127.0.0.1:{port:refused}"}},
     "{}",
     kProductionBase,
     "test-access-token-1",
     "",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"ProxyCredentials",
     {{"HTTPS_PROXY", "http://proxy-user:test-proxy-pass@127.0.0.1:{port:proxy}"}},
     R"({"proxy": {"auth": "proxy-user:test-proxy-pass"}})",
     kProductionBase,
     "test-access-token-1",
     "",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "Proxy-Authorization: Basic cHJveHktdXNlcjp0ZXN0LXByb3h5LXBhc3M=\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"WrongProxyCredentials",
     {{"HTTPS_PROXY", "http://proxy-user:test-wrong-pass@127.0.0.1:{port:proxy}"}},
     R"({"proxy": {"auth": "proxy-user:test-proxy-pass"}})",
     kProductionBase,
     std::nullopt,
     "TIME Error on authentcation request.\n[ERROR] - Post "
     "\"https://api.tervio.example/api/v1/oauth/token\": CONNECT tunnel failed, response 407\n",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "Proxy-Authorization: Basic cHJveHktdXNlcjp0ZXN0LXdyb25nLXBhc3M=\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"RefusingProxy",
     {{"HTTPS_PROXY", "http://127.0.0.1:{port:proxy}"}},
     R"({"proxy": {"refuse": true}})",
     kProductionBase,
     std::nullopt,
     "TIME Error on authentcation request.\n[ERROR] - Post "
     "\"https://api.tervio.example/api/v1/oauth/token\": CONNECT tunnel failed, response 403\n",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"UnreachableProxy",
     {{"HTTPS_PROXY", "http://127.0.0.1:{port:refused}"}},
     "{}",
     kProductionBase,
     std::nullopt,
     "TIME Error on authentcation request.\n[ERROR] - Post "
     "\"https://api.tervio.example/api/v1/oauth/token\": Failed to connect to 127.0.0.1 port "
     "{port:refused} after N ms: Couldn't connect to server\n",
     ""},
    // An https proxy is checked against the roots that the service is checked against. (Its
    // refusal is an end-to-end case: here a dead connection of an earlier case, closed on the
    // way, can put its own words into libcurl's error text first.)
    {"HttpsProxyTrustedThroughTheVariables",
     {{"HTTPS_PROXY", "https://127.0.0.1:{port:tlsproxy}"}},
     "{}",
     kProductionBase,
     "test-access-token-1",
     "",
     "CONNECT api.tervio.example:443 HTTP/1.1\r\nHost: api.tervio.example:443\r\n"
     "User-Agent: {agent}\r\nProxy-Connection: Keep-Alive"},
    {"LoopbackIsAlwaysDirect",
     {{"HTTPS_PROXY", "http://127.0.0.1:{port:refused}"}},
     "{}",
     "",
     "test-access-token-1",
     "",
     ""},
};

class ProxyTest : public ServiceTest, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyTest, TunnelsOnlyWhereTheEnvironmentSays) {
  const ProxyCase& c = GetParam();
  std::map<std::string, std::string> env;
  for (auto [name, value] : c.env) {
    for (const char* port : {"proxy", "refused", "tlsproxy"}) {
      const std::string mark = "{port:" + std::string(port) + "}";
      if (const std::size_t at = value.find(mark); at != std::string::npos) {
        value.replace(at, mark.size(), std::to_string(standin_.port(port)));
      }
    }
    env[name] = value;
  }
  standin_.SetBehaviour(c.behaviour);
  EXPECT_EQ(RequestAccessToken(c.base.empty() ? standin_.base_url() : c.base, "test-user",
                               "test-password", TestEnvironment(standin_, env)),
            c.token ? Issued(*c.token) : kNoReply);
  EXPECT_EQ(LogText(), c.log);
  std::string connect_head;
  for (const StandInRecord& record : standin_.Records()) {
    if (record.event == "connect") connect_head += Comparable(standin_, record.head);
  }
  EXPECT_EQ(connect_head, c.connect_head);
  if (c.token) {
    const std::vector<StandInRecord> requests = standin_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_FALSE(requests[0].headers.empty());
    EXPECT_EQ(Comparable(standin_, requests[0].headers[0].second),
              c.connect_head.empty() ? "localhost:{port:main}" : "api.tervio.example");
  }
}

INSTANTIATE_TEST_SUITE_P(Service, ProxyTest, testing::ValuesIn(kProxyCases),
                         [](const auto& p) { return p.param.name; });

TEST_F(ServiceTest, RunThroughProxyUsesOneTunnelAndOneHandshake) {
  const environment::MapEnvironment proxy =
      TestEnvironment(standin_, {{"HTTPS_PROXY", standin_.proxy_url()}});
  const TokenOutcome token =
      RequestAccessToken(kProductionBase, "test-user", "test-password", proxy);
  ASSERT_EQ(token, Issued("test-access-token-1"));
  EXPECT_EQ(RequestRuvo(
                kProductionBase, TestRun(token.token), [] { return false; }, GitTokenSecret,
                out_stream_, proxy),
            TriggerOutcome::kQueued);
  int connects = 0;
  for (const StandInRecord& record : standin_.Records()) connects += record.event == "connect";
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(standin_.Handshakes(), 1);
}

#ifdef __linux__
// In a private mount namespace whose /etc/resolv.conf names a server that takes every question
// and never answers, looks up the proxy's name with a connect limit of a second. Returns the
// exchange's error, and says so when the run waited for the lookup past the limit.
std::string LookUpWithSilentNameServer() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    return "no private mount namespace";
  }
  // An address of its own, so that runs at the same time do not meet.
  const std::string address =
      "127.77." + std::to_string(getpid() / 256 % 256) + "." + std::to_string(getpid() % 255 + 1);
  const int server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in bound{.sin_family = AF_INET, .sin_port = htons(53), .sin_addr = {}, .sin_zero = {}};
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  if (bind(server, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    return "cannot bind " + address + ":53";
  }
  const std::string conf = "/tmp/tervio-resolv-" + std::to_string(getpid());
  std::ofstream(conf) << "nameserver " << address << "\noptions timeout:5 attempts:2\n";
  if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    return "cannot mount " + conf;
  }
  const environment::MapEnvironment env(
      std::map<std::string, std::string>{{"HTTPS_PROXY", "http://proxy.tervio-lookup.test:3128"}});
  const auto start = std::chrono::steady_clock::now();
  const HttpExchange exchange = Post({.url = std::string(kProductionBase) + "/oauth/token",
                                      .connect_limit = std::chrono::seconds(1)},
                                     env);
  const bool waited = std::chrono::steady_clock::now() - start > std::chrono::seconds(4);
  std::remove(conf.c_str());
  return exchange.error.value_or("no error") + (waited ? " (and waited for the lookup)" : "");
}

// The connect limit holds while a name is looked up, and the run does not wait for a lookup
// that it gave up on.
TEST(NameLookupTest, UnansweredLookupEndsAtTheConnectLimit) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(pipe_ends[0]);
    const std::string text = LookUpWithSilentNameServer();
    const ssize_t written = write(pipe_ends[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (text == "no private mount namespace") GTEST_SKIP() << text;
  EXPECT_EQ(text,
            "Post \"https://api.tervio.example/api/v1/oauth/token\": name lookup timed out after "
            "1 second");
}
#endif

// nghttpd speaks HTTP/2 alone (an HTTP/1.1 request gets no reply at all): a reply from it shows
// that HTTP/2 was offered and used.
TEST(Http2Test, OfferedAndUsedWhenTheServerChoosesIt) {
  const StandIn standin(StandInOptions{.h2 = true});
  ASSERT_TRUE(standin.started());
  const environment::MapEnvironment env = TestEnvironment(standin);
  const HttpExchange exchange =
      Post({.url = standin.base_url("h2") + "/oauth/token",
            .body = "grant_type=client_credentials",
            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}}},
           env);
  ASSERT_TRUE(exchange.reply.has_value()) << exchange.error.value_or("");
  EXPECT_EQ(exchange.reply->status, 200);
  EXPECT_EQ(RequestAccessToken(standin.base_url("h2"), "test-user", "test-password", env),
            Issued("test-h2-token"));
}

// The service closes the connection right after the token reply, as the trigger request may
// be about to reuse it: however the close and the request meet, the trigger is received at most
// once per run (libcurl would send it again on a fresh connection if allowed), and a run that
// lost it says so.
TEST_F(ServiceTest, TriggerIsNeverReceivedTwiceWhenTheConnectionCloses) {
  standin_.SetBehaviour(
      R"({"rules": [{"path": "/api/v1/oauth/token", "reply": {"status": 200, "body": "{}", )"
      R"("close": true}}, {"path": "/api/v1/queue/add", "reply": {"status": 200, "body": "{}"}}]})");
  constexpr int kRuns = 30;
  int received = 0;  // triggers received in the runs before
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE(run);
    const auto post = [this](std::string_view path) {
      return Post({.url = standin_.base_url() + std::string(path),
                   .body = "x",
                   .headers = {{"Content-Type", "text/plain"}}},
                  env_);
    };
    ASSERT_TRUE(post("/oauth/token").reply.has_value());
    const HttpExchange trigger = post("/queue/add");
    if (!trigger.reply) {
      EXPECT_EQ(
          Comparable(standin_, trigger.error.value_or("")),
          "Post \"https://localhost:{port:main}/api/v1/queue/add\": the connection closed before "
          "the reply; the request was not sent again");
    }
    standin_.WaitIdle();
    int triggers = 0;
    for (const StandInRecord& r : standin_.Requests()) triggers += r.target == "/api/v1/queue/add";
    ASSERT_LE(triggers - received, 1);
    received = triggers;
  }
}

// HTTP/2 frames that bring no body, or nothing at all, count toward the reply's size as they
// arrive, as real DATA frames do: each flood ends at the limit. Whether libcurl has handed the
// head over by then depends on how the frames fell into its reads: the limit either fails the
// exchange or the reading of a reply that is then dropped. A stand-in for each, so no flood
// reaches the next over a kept connection.
class Http2FloodTest : public ServiceTest, public testing::WithParamInterface<const char*> {};

TEST_P(Http2FloodTest, EndsAtTheLimit) {
  standin_.SetBehaviour(std::string(R"({"h2_flood": ")") + GetParam() + "\"}");
  const HttpExchange exchange = Post({.url = standin_.base_url("h2flood") + "/oauth/token",
                                      .body = "x",
                                      .headers = {{"Content-Type", "text/plain"}},
                                      .reply_limit = 1 << 20},
                                     env_);
  if (exchange.reply) {
    EXPECT_EQ(exchange.error, std::nullopt);
    EXPECT_EQ(exchange.reply->status, 200);
    EXPECT_EQ(exchange.reply->body.Text(), "");
    EXPECT_EQ(exchange.reply->read_error.value_or(""), "reply larger than 1 MiB");
  } else {
    EXPECT_EQ(
        Comparable(standin_, exchange.error.value_or("")),
        "Post \"https://localhost:{port:h2flood}/api/v1/oauth/token\": reply larger than 1 MiB");
  }
}

INSTANTIATE_TEST_SUITE_P(Service, Http2FloodTest,
                         testing::Values("data", "padded_data", "empty_data", "priority", "unknown",
                                         "ping"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace client
