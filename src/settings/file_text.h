// Reading a configuration file whole, within a size limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace settings {

// Files larger than this are refused unread.
inline constexpr std::size_t kMaxConfigBytes = 64u << 20;

// The whole file; fails when it cannot be opened or read, is a directory, or is larger than
// `max_bytes`.
base::Result<std::string> ReadFileText(const std::filesystem::path& path,
                                       std::size_t max_bytes = kMaxConfigBytes);

}  // namespace settings
