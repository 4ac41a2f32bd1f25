// Conversions between UTF-8 texts and paths (on Windows paths are UTF-16 inside).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace settings {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace settings
