// Bytes kept as a run of blocks, so that a reader going through them once can let go of each
// block it has passed: a large reply is then never held twice while it is decoded.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>

namespace client {

class Blocks {
 public:
  // Large enough that a reply of the service is one block, small enough that a reader holds
  // little of what it has read.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  void Append(std::string_view bytes);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Every byte, joined.
  std::string Text() const;
  // The first `n` bytes (fewer when there are fewer).
  std::string Prefix(std::size_t n) const;
  // Hands each block to `visit`, in order, leaving them in place.
  template <typename Visit>
  void ForEachBlock(Visit visit) const {
    for (const std::string& block : blocks_) visit(std::string_view(block));
  }

  // Reads the bytes once, from the first, freeing each block as the reader leaves it; the Blocks
  // it reads from end up empty. An input iterator: copies share the position's blocks.
  class Reader {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Reader() = default;  // the end
    explicit Reader(Blocks& blocks) : blocks_(&blocks) {}
    const char& operator*() const { return blocks_->blocks_.front()[offset_]; }
    Reader& operator++();
    bool operator==(const Reader& other) const { return AtEnd() == other.AtEnd(); }

   private:
    bool AtEnd() const { return blocks_ == nullptr || blocks_->blocks_.empty(); }

    Blocks* blocks_ = nullptr;
    std::size_t offset_ = 0;
  };

 private:
  std::deque<std::string> blocks_;  // none empty; all but the last full
  std::size_t size_ = 0;
};

}  // namespace client
