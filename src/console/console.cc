/*
 * Routes output to whichever pair of streams is current and ends the process. Null pointers stand
 * for the process's own streams; a ScopedStreams object swaps in others and puts the earlier pair
 * back, so scopes must end in the reverse order of their start.
 */
#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "console/write_all.h"

namespace console {
namespace {

constinit Stream* current_out = nullptr;
constinit Stream* current_err = nullptr;

}  // namespace

Stream& Stream::StandardOutput() {
  static constinit Stream stream(1);
  return stream;
}

Stream& Stream::StandardError() {
  static constinit Stream stream(2);
  return stream;
}

bool Stream::Write(std::string_view text) {
  if (capture_ != nullptr) {
    capture_->append(text);
    return true;
  }
  return WriteAll(fd_, text);
}

Stream& Out() { return current_out != nullptr ? *current_out : Stream::StandardOutput(); }
Stream& Err() { return current_err != nullptr ? *current_err : Stream::StandardError(); }

// The pointers are borrowed: both streams must outlive this object.
ScopedStreams::ScopedStreams(Stream& out, Stream& err)
    : saved_out_(std::exchange(current_out, &out)), saved_err_(std::exchange(current_err, &err)) {}

ScopedStreams::~ScopedStreams() {
  current_out = saved_out_;
  current_err = saved_err_;
}

void Exit(int status) {
  // Our streams keep nothing back; this is for anything written through stdio.
  std::fflush(nullptr);
  // std::exit does not unwind the stack, so destructors of local objects in the callers do not
  // run.
  std::exit(status);
}

void CheckErr(const base::Status& status) {
  if (status.ok()) return;
  Err().Write("Error: " + status.error().message + "\n");
  Exit(1);
}

}  // namespace console
