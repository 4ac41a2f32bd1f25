/*
 * Works out where a configuration file may lie and what it may be called: a directory is made
 * absolute, names are built from the known formats, and a path is then tested on disk. Failures
 * come back as nullopt or false, without exceptions.
 */
#include "settings/config_search.h"

#include <system_error>

#include "settings/readers/formats.h"
#include "settings/utf8_path.h"

namespace settings {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::span<const std::string_view> ConfigFormats() { return kFormats; }

std::vector<std::string> CandidateNames(std::string_view base_name, bool with_bare_name) {
  std::vector<std::string> names;
  // The order of kFormats carries over to the names, and the bare name comes last.
  for (std::string_view format : kFormats) {
    names.push_back(std::string(base_name) + "." + std::string(format));
  }
  if (with_bare_name) names.emplace_back(base_name);
  return names;
}

std::optional<std::string> ExtensionOf(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  const std::string_view last = path.substr(start);
  const size_t dot = last.rfind('.');
  // A final dot counts as no extension: "conf." gives nullopt, "conf.d/app.json" gives "json".
  if (dot == std::string_view::npos || dot + 1 == last.size()) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

std::optional<std::filesystem::path> SearchDirectory(std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(dir), ec);
  if (ec) return std::nullopt;
  // Purely textual: "/srv/./x/../conf" becomes "/srv/conf" without a look at the disk.
  std::filesystem::path normal = absolute.lexically_normal();
  // "/home/u/" keeps an empty last element after normalising; the joined file name must follow
  // exactly one separator.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

bool QualifiesAsConfigFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // status() follows symbolic links, so a link to a regular file qualifies, while directories,
  // devices and pipes do not.
  return !ec && std::filesystem::is_regular_file(status);
}

}  // namespace settings
