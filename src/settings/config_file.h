// The configuration file on disk: candidate names, format by extension, path texts, reading, and
// the lower-casing of keys.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/value.h"

namespace settings {

// Files larger than this are refused unread.
inline constexpr std::size_t kMaxConfigBytes = 64u << 20;

// base_name + "." + each format name in search order, then (when `with_bare_name`) base_name.
std::vector<std::string> CandidateNames(std::string_view base_name, bool with_bare_name);

// The text after the last "." of the path's last element; nullopt when that element has no "."
// or ends with one.
std::optional<std::string> ExtensionOf(std::string_view path);

// Conversions between UTF-8 texts and paths (on Windows paths are UTF-16 inside).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

// `dir` made absolute against the current directory and normalised (no "." or ".." elements, no
// doubled or trailing separators, native separators); nullopt when that fails or `dir` is empty.
std::optional<std::filesystem::path> SearchDirectory(std::string_view dir);

// True when the path exists and is not a directory; anything that cannot be examined is absent.
bool QualifiesAsConfigFile(const std::filesystem::path& path);

// The whole file; fails when it cannot be opened or read, is a directory, or is larger than
// kMaxConfigBytes.
base::Result<std::string> ReadFileText(const std::filesystem::path& path);

// Lower-cases the keys of every map in the tree, maps inside lists included. When two keys of one
// map differ only in letter case, the one that comes last in byte order survives. (Most readers
// lower-case keys as they build the tree, so there the later key in the file survives.)
void LowerCaseKeys(Value& value);

}  // namespace settings
