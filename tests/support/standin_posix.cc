#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.h"
#include "standin_process.h"
#include "temp_dir.h"

extern char** environ;

namespace testing_support {
namespace {

class PosixStandIn : public StandInProcess {
 public:
  ~PosixStandIn() override {
    // This must come before waitpid(), which would otherwise wait for a child that is itself still
    // waiting for the end of its input.
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
  }

  bool Start(const StandInOptions& options) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot make pipes for the stand-in";
      return false;
    }
    // Kept in the member at once, so the destructor closes it when a later step fails.
    stdin_fd_ = to_child[1];
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      ADD_FAILURE() << "cannot make pipes for the stand-in";
      return false;
    }
    stdout_fd_ = from_child[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> args = {TERVIO_PYTHON3, SourcePath("tools/standin/standin.py"),
                                     "--state", state_.path().string(), "--stop-on-eof"};
    // Without --certs the stand-in makes a set of its own in its state directory.
    if (!options.own_ca) args.insert(args.end(), {"--certs", BuildPath("standin-certs")});
    if (options.h2) args.emplace_back("--h2");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change or grow from here until
    // the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TERVIO_PYTHON3, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // While the parent held this write end, ReadLine() would never see the end of the output.
    close(from_child[1]);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << TERVIO_PYTHON3;
      return false;
    }
    pid_ = pid;
    return true;
  }

  bool ReadLine(std::string& line) override {
    line.clear();
    char c = 0;
    ssize_t n = 0;
    while ((n = read(stdout_fd_, &c, 1)) == 1 && c != '\n') line += c;
    return n == 1;
  }

  bool WriteLine(std::string_view line) override {
    std::string text(line);
    text += '\n';
    return write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  TempDir state_;  // removed after the stand-in has ended
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

}  // namespace

std::unique_ptr<StandInProcess> StartStandIn(const StandInOptions& options) {
  auto process = std::make_unique<PosixStandIn>();
  if (!process->Start(options)) return nullptr;
  return process;
}

std::filesystem::path HostPath(std::string_view path) { return std::string(path); }

// The tests name the CA to the program themselves (SSL_CERT_FILE).
bool TrustSharedCa(const std::filesystem::path&) { return true; }

}  // namespace testing_support
