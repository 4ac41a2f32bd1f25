/*
 * Checks ReadFileText on small temporary files: exact bytes, failing paths and the size limit.
 */
#include "settings/file_text.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace settings {
namespace {

using testing_support::TempDir;

TEST(ReadFileTextTest, ReadsBytesExactly) {
  TempDir dir;
  // The explicit length of 7 keeps the text after the NUL byte, where a plain literal would end.
  const std::string bytes("a\r\nb\0c\xff", 7);
  EXPECT_EQ(ReadFileText(dir.Write("f", bytes)).value(), bytes);
  EXPECT_FALSE(ReadFileText(dir.path()).ok());
  EXPECT_FALSE(ReadFileText(dir.path() / "missing").ok());
}

// The limit is inclusive: with 5, five bytes are read and six refused.
TEST(ReadFileTextTest, RefusesFilesAboveTheLimit) {
  TempDir dir;
  EXPECT_EQ(ReadFileText(dir.Write("at", "12345"), 5).value(), "12345");
  const base::Result<std::string> above = ReadFileText(dir.Write("above", "123456"), 5);
  ASSERT_FALSE(above.ok());
  EXPECT_EQ(above.error().message, (dir.path() / "above").string() + ": too large");
}

}  // namespace
}  // namespace settings
