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
  // Without /dev/null (an empty root), one end of a pipe whose other end is closed serves: reads
  // see the end of input, writes fail with EPIPE.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0) {
      if (opened != fd) close(opened);
      continue;
    }
    int ends[2];
    if (pipe(ends) != 0) continue;
    const int wanted = fd == 0 ? ends[0] : ends[1];
    const int other = fd == 0 ? ends[1] : ends[0];
    if (wanted != fd) {
      dup2(wanted, fd);
      close(wanted);
    }
    if (other != fd) close(other);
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
