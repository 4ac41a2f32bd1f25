#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "console/console.h"
#include "console/write_all.h"

namespace console {

void PrepareStandardStreams() {
  // A standard descriptor that the parent left closed would be taken by the next file or socket
  // opened, and log entries would go into that. open() takes the lowest free descriptor: this one.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) close(opened);
    }
  }
  // A reader that has gone makes a write fail with EPIPE instead of ending the process; the
  // failed writes are dropped like any other.
  signal(SIGPIPE, SIG_IGN);
}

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

}  // namespace console
