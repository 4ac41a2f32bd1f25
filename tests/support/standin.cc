#include "standin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testing_support {
namespace {

// The stand-in writes bytes as the code points 0-255; back to bytes.
std::string Bytes(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += utf8[i];
    }
  }
  return bytes;
}

std::string Text(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? Bytes(it->get<std::string>()) : std::string();
}

}  // namespace

#ifdef _WIN32

StandIn::StandIn(StandInOptions) { ADD_FAILURE() << "the stand-in runs on POSIX systems only"; }
StandIn::~StandIn() = default;
void StandIn::WaitIdle() const {}

#else

StandIn::StandIn(StandInOptions options) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make pipes for the stand-in";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const std::string state = dir_.path().string();
  std::vector<std::string> args = {TERVIO_PYTHON3, TERVIO_STANDIN_SCRIPT, "--state",      state,
                                   "--certs",      TERVIO_STANDIN_CERTS,  "--stop-on-eof"};
  if (options.h2) args.emplace_back("--h2");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TERVIO_PYTHON3, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  stdout_fd_ = from_child[0];
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << TERVIO_PYTHON3;
    return;
  }
  pid_ = pid;

  std::string line;
  char c = 0;
  while (read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
  const nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
  if (!ready.is_object() || !ready.contains("ports") || !ready["ports"].is_object() ||
      Text(ready, "ca").empty()) {
    ADD_FAILURE() << "the stand-in did not start; it said: " << line;
    return;
  }
  for (const auto& [name, port] : ready["ports"].items()) {
    if (port.is_number_integer()) ports_[name] = port.get<int>();
  }
  ca_dir_ = Text(ready, "ca_dir");
  ca_file_ = Text(ready, "ca");
}

StandIn::~StandIn() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

void StandIn::WaitIdle() const {
  if (!started()) return;
  if (write(stdin_fd_, "idle\n", 5) != 5) {
    ADD_FAILURE() << "cannot ask the stand-in to wait";
    return;
  }
  std::string line;
  char c = 0;
  while (read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
  if (line != "idle") ADD_FAILURE() << "the stand-in did not answer the wait; it said: " << line;
}

#endif

int StandIn::port(std::string_view listener) const {
  const auto it = ports_.find(listener);
  return it != ports_.end() ? it->second : 0;
}

std::string StandIn::base_url(std::string_view listener) const {
  return "https://localhost:" + std::to_string(port(listener)) + "/api/v1";
}

std::string StandIn::proxy_url() const {
  return "http://127.0.0.1:" + std::to_string(port("proxy"));
}

void StandIn::SetBehaviour(std::string_view json) const {
  // Written aside and renamed, so the stand-in never reads half a file.
  const std::filesystem::path temporary = dir_.Write("behaviour.json.new", json);
  std::filesystem::rename(temporary, dir_.path() / "behaviour.json");
}

std::vector<StandInRecord> StandIn::Records() const {
  std::vector<StandInRecord> records;
  std::ifstream file(dir_.path() / "records.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    StandInRecord record{.event = Text(entry, "event"),
                         .listener = Text(entry, "listener"),
                         .conn = entry.value("conn", 0),
                         .method = Text(entry, "method"),
                         .target = Text(entry, "target"),
                         .version = Text(entry, "version"),
                         .head = Text(entry, "head"),
                         .headers = {},
                         .body = Text(entry, "body"),
                         .status = entry.value("status", 0),
                         .tls = {},
                         .alpn = Text(entry, "alpn"),
                         .sni = Text(entry, "sni"),
                         .error = Text(entry, "error")};
    if (record.event == "handshake") {
      record.tls = record.version;
      record.version.clear();
    }
    if (const auto headers = entry.find("headers"); headers != entry.end()) {
      for (const auto& pair : *headers) {
        record.headers.emplace_back(Bytes(pair[0].get<std::string>()),
                                    Bytes(pair[1].get<std::string>()));
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<StandInRecord> StandIn::Requests() const {
  std::vector<StandInRecord> requests;
  for (StandInRecord& record : Records()) {
    if (record.event == "request") requests.push_back(std::move(record));
  }
  return requests;
}

int StandIn::Handshakes(std::string_view listener) const {
  int count = 0;
  for (const StandInRecord& record : Records()) {
    count += record.event == "handshake" && record.listener == listener;
  }
  return count;
}

std::string ReplaceLogStamps(std::string_view text) {
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  std::string result;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    bool stamped = line_start && text.size() - i >= kShape.size();
    for (std::size_t k = 0; stamped && k < kShape.size(); ++k) {
      const char c = text[i + k];
      stamped =
          kShape[k] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == kShape[k];
    }
    if (stamped) {
      result += "TIME ";
      i += kShape.size();
    }
    line_start = false;
    for (; i < text.size() && !line_start; ++i) {
      result += text[i];
      line_start = text[i] == '\n';
    }
  }
  return result;
}

}  // namespace testing_support
