// Writing to a file descriptor, one implementation per system: console_posix.cc and
// console_win32.cc.
#pragma once

#include <string_view>

namespace console {

// Writes all of `text` to the file descriptor; false when that failed.
bool WriteAll(int fd, std::string_view text);

}  // namespace console
