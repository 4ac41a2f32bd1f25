/*
 * Starts a program with posix_spawn, leads its output into two pipes and gathers the texts, exit
 * status and peak memory in one CliResult. SpawnAndCapture makes the pipes before the spawn,
 * closes its own writing ends after it, lets ReadBoth drain both pipes and only then waits for the
 * child. That order matters: a child blocked on a full pipe would never exit, so waiting first
 * could hang.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "run_cli.h"

namespace testing_support {
namespace {

// Both ends close on exec; the child gets its own copies through dup2.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read_end >= 0; }
  // The -1 turns a repeated call into a no-op, so the destructor cannot close a descriptor number
  // that has been reused since.
  void CloseRead() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }

  int read_end = -1, write_end = -1;
};

// Reads both pipes until both are closed, whichever the child fills first, so neither can block it.
// Standard output's reader leaves after `out_limit` bytes, closing its end.
void ReadBoth(Pipe& out, Pipe& err, std::size_t out_limit, CliResult& result) {
  Pipe* pipes[2] = {&out, &err};
  std::string* sinks[2] = {&result.out, &result.err};
  const std::size_t limits[2] = {out_limit, std::numeric_limits<std::size_t>::max()};
  pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
  int open_count = 2;
  const auto leave = [&](int i) {
    pipes[i]->CloseRead();
    // poll skips negative descriptors, so the other pipe is still watched through the same array.
    fds[i].fd = -1;
    --open_count;
  };
  // With a limit of 0 the reading end closes before the first poll, without waiting for output.
  if (out_limit == 0) leave(0);
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Never reads past the limit: with 100000, a full first read of 65536 bytes leaves at most
      // 34464 for the next.
      const std::size_t wanted = std::min(sizeof(buffer), limits[i] - sinks[i]->size());
      const ssize_t n = read(fds[i].fd, buffer, wanted);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        if (sinks[i]->size() == limits[i]) leave(i);
      } else if (n == 0 || errno != EINTR) {
        leave(i);
      }
    }
  }
}

}  // namespace

std::map<std::string, std::string> SystemVariables() {
  const char* path = std::getenv("PATH");
  return {{"PATH", path != nullptr ? path : "/usr/bin:/bin"}};
}

CliResult SpawnAndCapture(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp,
                          const std::filesystem::path& working_dir, const CliOptions& options) {
  CliResult result;
  std::vector<char*> argv_ptrs;
  for (const std::string& a : argv) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
  argv_ptrs.push_back(nullptr);
  std::vector<char*> envp_ptrs;
  for (const std::string& e : envp) envp_ptrs.push_back(const_cast<char*>(e.c_str()));
  envp_ptrs.push_back(nullptr);

  Pipe out, err;
  if (!out.ok() || !err.ok()) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.close_standard_streams) {
    // The program then holds no writing end of either pipe, so ReadBoth meets end of file without
    // any output.
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_ptrs.data(), envp_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns the error number, so the message uses that and not errno.
    ADD_FAILURE() << "posix_spawn " << program << ": " << std::strerror(spawned);
    return result;
  }
  // A writing end left open here would keep ReadBoth from ever seeing end of file.
  out.CloseWrite();
  err.CloseWrite();
  if (options.on_started) options.on_started(static_cast<int>(pid));
  ReadBoth(out, err, options.out_limit, result);

  int wait_status = 0;
  rusage usage = {};
  // A signal can interrupt the wait, which is then repeated; wait4 also reports the usage of this
  // one child.
  while (wait4(pid, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "wait4: " << std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    // A program ended by SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.peak_rss_kib = usage.ru_maxrss;  // in KiB on Linux
  return result;
}

}  // namespace testing_support
