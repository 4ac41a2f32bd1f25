/*
 * Finds, checks and loads configuration files, then brings their keys to one letter case. Path
 * texts are UTF-8 outside and become filesystem paths only here. File system calls take an
 * error_code, so a failure turns into an empty result, false or an error with the path in it
 * instead of an exception.
 */
#include "settings/config_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "settings/readers/reader.h"

namespace settings {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool HasUpper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::vector<std::string> CandidateNames(std::string_view base_name, bool with_bare_name) {
  std::vector<std::string> names;
  for (std::string_view format : kFormats) {
    names.push_back(std::string(base_name) + "." + std::string(format));
  }
  if (with_bare_name) names.emplace_back(base_name);
  return names;
}

std::optional<std::string> ExtensionOf(std::string_view path) {
  // Only the last element counts: "/etc/app.d/conf" has no extension, "a.tar.gz" gives "gz" and
  // ".env" gives "env".
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  const std::string_view last = path.substr(start);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == last.size()) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t string makes the path read the bytes as UTF-8; a plain char string would be read
  // in the system's narrow encoding on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::filesystem::path> SearchDirectory(std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(dir), ec);
  if (ec) return std::nullopt;
  // Works on the text alone, without following symbolic links: "/a/link/../b" becomes "/a/b"
  // wherever link points.
  std::filesystem::path normal = absolute.lexically_normal();
  // "/home/u/" keeps an empty last element after normalising; the joined file name must follow
  // exactly one separator.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  // A bare root such as "/" has no relative part, so it passes the step above unchanged.
  return normal;
}

bool QualifiesAsConfigFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return false;
  // Devices and named pipes qualify too, which is why ReadFileText cannot rely on a file size.
  return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

base::Result<std::string> ReadFileText(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return base::Errorf("{}: no such file", Utf8FromPath(path));
  }
  if (std::filesystem::is_directory(status)) {
    return base::Errorf("{}: is a directory", Utf8FromPath(path));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Errorf("{}: cannot be opened", Utf8FromPath(path));

  std::string text;
  if (std::filesystem::is_regular_file(status)) {
    // An early refusal and a single allocation for regular files. If the size cannot be had, the
    // loop below still enforces the limit; exactly 67,108,864 bytes are accepted.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxConfigBytes) return base::Errorf("{}: too large", Utf8FromPath(path));
    if (!ec) text.reserve(static_cast<size_t>(size));
  }
  // Read in blocks and stop past the limit, since special files may not know their size.
  char block[1 << 16];
  for (;;) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    // The last, short read sets the fail state yet delivers bytes, so they are appended before the
    // state is tested.
    if (got > 0) text.append(block, static_cast<size_t>(got));
    if (text.size() > kMaxConfigBytes) return base::Errorf("{}: too large", Utf8FromPath(path));
    if (!in) break;
  }
  // End of input also stops the loop; only bad() tells a real read error from it.
  if (in.bad()) return base::Errorf("{}: cannot be read", Utf8FromPath(path));
  return text;
}

void LowerCaseKeys(Value& value) {
  if (value.kind == ValueKind::kList) {
    for (Value& item : value.list) LowerCaseKeys(item);
    return;
  }
  if (value.kind != ValueKind::kMap) return;
  // Keys inside a std::map cannot be changed in place, so the map is rebuilt, but only when a key
  // has an upper-case ASCII letter.
  const bool rebuild = std::any_of(value.map.begin(), value.map.end(),
                                   [](const auto& entry) { return HasUpper(entry.first); });
  if (rebuild) {
    std::map<std::string, Value> lowered;
    for (auto& [key, item] : value.map) {
      // Entries come in byte order, capitals first, and later ones overwrite: {"Port": 1, "port":
      // 2} ends as {"port": 2}.
      lowered.insert_or_assign(base::AsciiLower(key), std::move(item));
    }
    value.map = std::move(lowered);
  }
  // Descends after the rebuild, so values dropped as duplicates are not walked.
  for (auto& [key, item] : value.map) LowerCaseKeys(item);
}

}  // namespace settings
