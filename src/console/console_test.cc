/*
 * Checks that redirected output lands in the right string, that ending a scope brings the earlier
 * streams back, and that a fatal error ends the process.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(ScopedStreamsTest, NestedScopesRestoreTheStreamsBeforeThem) {
  std::string outer_out, outer_err, inner_out, inner_err;
  Stream outer_out_stream(&outer_out), outer_err_stream(&outer_err);
  Stream inner_out_stream(&inner_out), inner_err_stream(&inner_err);
  {
    ScopedStreams outer(outer_out_stream, outer_err_stream);
    {
      ScopedStreams inner(inner_out_stream, inner_err_stream);
      Out().Write("a");
      Err().Write("b");
    }
    Out().Write("c");
    Err().Write("d");
  }
  // Joined in this order, a write that went astray shows: "c" sent to the inner output would give
  // "acbd".
  EXPECT_EQ(inner_out + inner_err + outer_out + outer_err, "abcd");
  EXPECT_EQ(&Out(), &Stream::StandardOutput());
  EXPECT_EQ(&Err(), &Stream::StandardError());
}

TEST(CheckErrTest, ReportsOnlyTheErrorLineAndExits) {
  CheckErr({});  // no error: nothing happens
  // The exit happens in a child process, whose standard error must match the pattern.
  EXPECT_EXIT(CheckErr(base::Error{"no home directory"}), testing::ExitedWithCode(1),
              "^Error: no home directory\n$");
}

}  // namespace
}  // namespace console
