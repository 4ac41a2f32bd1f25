// The two output streams of an invocation: the process's standard output and standard error, or
// strings in tests.
#pragma once

#include <string>
#include <string_view>

namespace cmdtree {

class Stream {
 public:
  // The process's standard output and standard error.
  static Stream& StandardOutput();
  static Stream& StandardError();

  // A stream that appends everything written to `*capture`.
  explicit constexpr Stream(std::string* capture) : capture_(capture) {}

  // Writes the whole text at once; nothing is kept back, so the two streams keep the order of
  // their writes on a shared terminal. Returns false when the text could not be written whole.
  bool Write(std::string_view text);

 private:
  explicit constexpr Stream(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::string* capture_ = nullptr;
};

}  // namespace cmdtree
