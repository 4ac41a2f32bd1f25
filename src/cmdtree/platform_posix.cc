#include <errno.h>
#include <unistd.h>

#include "cmdtree/platform.h"

namespace cmdtree {

Words ArgumentWords(int argc, char** argv) {
  Words words;
  if (argc > 1) words.assign(argv + 1, argv + argc);
  return words;
}

void PrepareStandardStreams() {}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void RefuseGraphicalShellStart() {}

}  // namespace cmdtree
