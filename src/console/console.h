// The process's output and its end: the two output streams of an invocation (standard output and
// standard error, or strings in tests), the one function that ends the process and the fatal check.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace console {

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

// The streams of the invocation in progress (standard output and error outside one).
Stream& Out();
Stream& Err();

// Makes `out` and `err` the streams that Out() and Err() return for the life of the object.
class ScopedStreams {
 public:
  ScopedStreams(Stream& out, Stream& err);
  ~ScopedStreams();
  ScopedStreams(const ScopedStreams&) = delete;
  ScopedStreams& operator=(const ScopedStreams&) = delete;

 private:
  Stream* saved_out_;
  Stream* saved_err_;
};

// Sets the standard streams up for writing line feeds only (binary mode on Windows). On POSIX
// systems also opens /dev/null on each of descriptors 0-2 that is closed, and ignores SIGPIPE, so
// that writing to a closed pipe fails instead of ending the process. Called before anything
// opens a file.
void PrepareStandardStreams();

// Flushes both standard streams and ends the process: the one way the program ends.
[[noreturn]] void Exit(int status);

// The fatal check: with an error, writes "Error: <message>" to standard error and exits with 1;
// with none, does nothing.
void CheckErr(const base::Status& status);

}  // namespace console
