#include "client/log.h"

#include <gtest/gtest.h>

#include "standin.h"

namespace client {
namespace {

std::tm Stamp() {
  std::tm time{};
  time.tm_year = 2023 - 1900;
  time.tm_mon = 10;
  time.tm_mday = 5;
  time.tm_hour = 4;
  time.tm_min = 7;
  time.tm_sec = 9;
  return time;
}

TEST(EntryTextTest, PrefixOperandsAndOneLineFeed) {
  EXPECT_EQ(EntryText(Stamp(), {"Tervio Quillo trigger requested."}),
            "2023/11/05 04:07:09 Tervio Quillo trigger requested.\n");
  EXPECT_EQ(EntryText(Stamp(), {"URL:", "https://h/x"}), "2023/11/05 04:07:09 URL: https://h/x\n");
  EXPECT_EQ(EntryText(Stamp(), {"ends\n"}), "2023/11/05 04:07:09 ends\n");
}

TEST(EntryTextTest, ErrorEntrySpansTwoLines) {
  EXPECT_EQ(EntryText(Stamp(), {"Error on request.\n[ERROR] -", "Post \"u\": refused"}),
            "2023/11/05 04:07:09 Error on request.\n[ERROR] - Post \"u\": refused\n");
}

TEST(ListTextTest, Table) {
  EXPECT_EQ(ListText({"a", "b"}), "[a b]");
  EXPECT_EQ(ListText({}), "[]");
  EXPECT_EQ(ListText({""}), "[]");
  EXPECT_EQ(ListText({"a b", "", "c"}), "[a b  c]");
}

TEST(LogTest, WritesStampedEntryToSink) {
  std::string written;
  console::Stream sink(&written);
  SetLogSink(&sink);
  Log({"[a b]"});
  SetLogSink(nullptr);
  EXPECT_EQ(testing_support::ReplaceLogStamps(written), "TIME [a b]\n");
}

}  // namespace
}  // namespace client
