#include "cmdtree/stream.h"

#include "cmdtree/platform.h"

namespace cmdtree {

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

}  // namespace cmdtree
