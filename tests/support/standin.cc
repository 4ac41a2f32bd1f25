#include "standin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "standin_process.h"

namespace testing_support {
namespace {

// The stand-in writes bytes as the code points 0-255; back to bytes.
std::string Bytes(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Code points 0x80 to 0xFF take two bytes in UTF-8, led by 0xC2 or 0xC3. For example 0xC3 0xA9
    // gives (3 << 6) | 0x29 = 0xE9. Other bytes are copied as they are.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += utf8[i];
    }
  }
  return bytes;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A key that is absent or holds something other than a string gives an empty string, so callers
// need no check of their own.
std::string Text(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? Bytes(it->get<std::string>()) : std::string();
}

}  // namespace

StandIn::StandIn(StandInOptions options) {
  process_ = StartStandIn(options);
  if (process_ == nullptr) return;
  std::string line;
  // The result is not looked at: output that ended early leaves the line empty or cut short, and
  // the check of the parsed JSON catches that.
  process_->ReadLine(line);
  const nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
  // contains() has to come before ready["ports"], because operator[] on a const object requires
  // the key to exist.
  if (!ready.is_object() || !ready.contains("ports") || !ready["ports"].is_object() ||
      Text(ready, "ca").empty() || Text(ready, "state").empty()) {
    ADD_FAILURE() << "the stand-in did not start; it said: " << line;
    return;
  }
  for (const auto& [name, port] : ready["ports"].items()) {
    if (port.is_number_integer()) ports_[name] = port.get<int>();
  }
  state_ = HostPath(Text(ready, "state"));
  const std::filesystem::path ca = HostPath(Text(ready, "ca"));
  if (!options.own_ca && !TrustSharedCa(ca)) return;
  ca_dir_ = Utf8(HostPath(Text(ready, "ca_dir")));
  ca_file_ = Utf8(ca);
}

// Defined here because unique_ptr needs the complete StandInProcess to delete it, and the header
// only declares that class.
StandIn::~StandIn() = default;

void StandIn::WaitIdle() const {
  if (!started()) return;
  if (!process_->WriteLine("idle")) {
    ADD_FAILURE() << "cannot ask the stand-in to wait";
    return;
  }
  std::string line;
  // The ready line was taken in the constructor, so the next line is the answer to this request.
  process_->ReadLine(line);
  if (line != "idle") ADD_FAILURE() << "the stand-in did not answer the wait; it said: " << line;
}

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
  const std::filesystem::path temporary = state_ / "behaviour.json.new";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the rename.
  std::ofstream(temporary, std::ios::binary)
      .write(json.data(), static_cast<std::streamsize>(json.size()));
  std::filesystem::rename(temporary, state_ / "behaviour.json");
}

std::vector<StandInRecord> StandIn::Records() const {
  std::vector<StandInRecord> records;
  std::ifstream file(state_ / "records.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    // A line that does not parse, such as one only partly written, is passed over.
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
    // A handshake event carries its TLS version under the key "version", which for a request is
    // the HTTP version. It is moved so that each field keeps one meaning.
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
    // The stamp is 20 characters long, and a shorter rest of the text cannot hold one. Only the
    // start of a line is tried, so a date inside a message stays.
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
    // Copies the rest of the line with its line feed, which marks the next character as a line
    // start.
    for (; i < text.size() && !line_start; ++i) {
      result += text[i];
      line_start = text[i] == '\n';
    }
  }
  return result;
}

std::string Normalise(std::string text, const StandIn& standin) {
  for (std::size_t at = text.find(" after "); at != std::string::npos;
       at = text.find(" after ", at + 1)) {
    // " after " is 7 characters, so the digits start at at + 7. In " after 12 ms" end is at + 9,
    // and the two digits become "N".
    const std::size_t end = text.find_first_not_of("0123456789", at + 7);
    if (end > at + 7 && text.compare(end, 3, " ms") == 0) text.replace(at + 7, end - at - 7, "N");
  }
  for (std::size_t at = text.find("OpenSSL/"); at != std::string::npos;
       at = text.find("OpenSSL/", at + 1)) {
    // The release is taken to run up to the next colon: "OpenSSL/3.0.2: error" becomes "OpenSSL/V:
    // error". Without a colon the text stays.
    const std::size_t colon = text.find(':', at);
    if (colon != std::string::npos) text.replace(at + 8, colon - at - 8, "V");
  }
  for (const auto& [name, number] : standin.ports()) {
    const std::string port = std::to_string(number);
    for (const std::string before : {":", " port "}) {
      const std::string from = before + port;
      for (std::size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + 1)) {
        const std::size_t end = at + from.size();
        // With port 4431, ":4431/api" is replaced but ":44312" is skipped, and the search goes on
        // one character further.
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) continue;
        text.replace(at, from.size(), before + "{port:" + name + "}");
      }
    }
  }
  return text;
}

}  // namespace testing_support
