/*
 * Keeps bytes in strings of at most kBlockSize, with size_ counting those still unread: Append
 * fills the last block before opening another, and the reader drops blocks from the front.
 */
#include "client/blocks.h"

#include <algorithm>

namespace client {

void Blocks::Append(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
      blocks_.emplace_back().reserve(std::min(bytes.size(), kBlockSize));
    }
    std::string& last = blocks_.back();
    const std::size_t n = std::min(bytes.size(), kBlockSize - last.size());
    // Doubling spares small appends a copy of the block each time; the cap keeps the request
    // within kBlockSize.
    if (last.capacity() < last.size() + n) {
      last.reserve(std::min(kBlockSize, std::max(2 * last.capacity(), last.size() + n)));
    }
    last.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

void Blocks::clear() {
  blocks_.clear();
  size_ = 0;
}

std::string Blocks::Text() const { return Prefix(size_); }

std::string Blocks::Prefix(std::size_t n) const {
  std::string text;
  text.reserve(std::min(n, size_));
  for (const std::string& block : blocks_) {
    if (text.size() == n) break;
    text.append(block, 0, n - text.size());
  }
  return text;
}

Blocks::Reader& Blocks::Reader::operator++() {
  std::deque<std::string>& blocks = blocks_->blocks_;
  blocks_->size_ -= 1;
  // Popping at once leaves no spent block behind, so AtEnd need only test for an empty deque.
  if (++offset_ == blocks.front().size()) {
    blocks.pop_front();
    offset_ = 0;
  }
  return *this;
}

}  // namespace client
