/*
 * Checks that bytes survive being split into blocks, and that a reader consumes them as it goes.
 */
#include "client/blocks.h"

#include <gtest/gtest.h>

#include <string>

namespace client {
namespace {

// Bytes that tell their positions apart across block boundaries.
std::string Pattern(std::size_t n) {
  std::string text(n, '\0');
  // The letters alone would repeat every 26 bytes; i / 251 shifts them by one every 251, so
  // position 251 gives 'q' instead of 'p'.
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

TEST(BlocksTest, KeepsEveryByteInOrderWhateverTheAppends) {
  const std::string bytes = Pattern(2 * Blocks::kBlockSize + 3);
  // The first step divides a block evenly, the second makes appends straddle block ends, and the
  // last fills three blocks in one call.
  for (const std::size_t step : {std::size_t{1} << 14, Blocks::kBlockSize - 1, bytes.size()}) {
    Blocks blocks;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      blocks.Append(std::string_view(bytes).substr(at, step));
    }
    EXPECT_EQ(blocks.size(), bytes.size());
    EXPECT_EQ(blocks.Text(), bytes) << "appended by " << step;
    EXPECT_EQ(blocks.Prefix(5), bytes.substr(0, 5));
  }
}

TEST(BlocksTest, ReaderGoesThroughOnceAndLeavesNothing) {
  const std::string bytes = Pattern(Blocks::kBlockSize + 10);
  Blocks blocks;
  blocks.Append(bytes);
  std::string read;
  for (Blocks::Reader it(blocks), end; it != end; ++it) {
    // Once the reader is past the first block, only the second is left.
    if (read.size() == Blocks::kBlockSize) {
      EXPECT_EQ(blocks.Text(), bytes.substr(read.size()));
    }
    read += *it;
  }
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(blocks.Text(), "");

  // With no blocks, a fresh reader already equals the end, so a loop over it never dereferences.
  Blocks none;
  EXPECT_TRUE(Blocks::Reader(none) == Blocks::Reader());
}

}  // namespace
}  // namespace client
