// Finding the configuration file: the formats it may be written in, the candidate names tried in a
// search directory, the format its extension names, and which paths qualify.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The format names, in the order in which the search tries them as extensions.
std::span<const std::string_view> ConfigFormats();

// base_name + "." + each format name in search order, then (when `with_bare_name`) base_name.
std::vector<std::string> CandidateNames(std::string_view base_name, bool with_bare_name);

// The text after the last "." of the path's last element; nullopt when that element has no "."
// or ends with one.
std::optional<std::string> ExtensionOf(std::string_view path);

// `dir` made absolute against the current directory and normalised (no "." or ".." elements, no
// doubled or trailing separators, native separators); nullopt when that fails or `dir` is empty.
std::optional<std::filesystem::path> SearchDirectory(std::string_view dir);

// True when the path is a regular file, or a link to one. Looked at without opening it, so a pipe
// or a device is passed over at once rather than waited on; anything that cannot be examined is
// absent.
bool QualifiesAsConfigFile(const std::filesystem::path& path);

}  // namespace settings
