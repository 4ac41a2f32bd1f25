/*
 * Windows side of the console: standard streams without line feed translation, and complete
 * writes.
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <climits>

#include "console/console.h"
#include "console/write_all.h"

namespace console {

void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // _write returns its count as an int, so longer texts go in pieces: 3,000,000,000 bytes as
    // 2,147,483,647 and then 852,516,353.
    const unsigned chunk = text.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(text.size());
    const int written = _write(fd, text.data(), chunk);
    if (written < 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace console
