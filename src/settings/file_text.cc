#include "settings/file_text.h"

#include <fstream>
#include <system_error>

#include "settings/utf8_path.h"

namespace settings {

base::Result<std::string> ReadFileText(const std::filesystem::path& path, std::size_t max_bytes) {
  // One look before opening: the size of a regular file, or why it has none. Special files (a
  // pipe, a device) have no size to tell and are read up to the limit.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    return base::Errorf("{}: no such file", Utf8FromPath(path));
  }
  if (ec == std::errc::is_a_directory) {
    return base::Errorf("{}: is a directory", Utf8FromPath(path));
  }
  if (!ec && size > max_bytes) return base::Errorf("{}: too large", Utf8FromPath(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Errorf("{}: cannot be opened", Utf8FromPath(path));

  std::string text;
  if (!ec) text.reserve(static_cast<size_t>(size));
  // Read in blocks and stop past the limit, since special files may not know their size.
  char block[1 << 16];
  for (;;) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    if (got > 0) text.append(block, static_cast<size_t>(got));
    if (text.size() > max_bytes) return base::Errorf("{}: too large", Utf8FromPath(path));
    if (!in) break;
  }
  if (in.bad()) return base::Errorf("{}: cannot be read", Utf8FromPath(path));
  return text;
}

}  // namespace settings
