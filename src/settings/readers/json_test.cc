/*
 * Compares described trees for JSON inputs, valid and malformed, with f: marking numbers, which
 * are all stored as doubles.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "settings/describe_for_test.h"

namespace settings {
namespace {

// 18446744073709551615 is 2^64 - 1, which a double rounds to 2^64; the description prints only as
// many digits as identify that double, then zeros. ParseJson itself accepts a list or null as the
// root, so the errors for [1] and null come from the layer above it.
constexpr ReaderCase kJsonCases[] = {
    {"EveryNumberIsFloating",
     R"({"verbose": 1, "a": -2, "b": 8.10, "c": 1e21, "d": 18446744073709551615})",
     "{a: f:-2, b: f:8.1, c: f:1000000000000000000000, d: f:18446744073709552000, verbose: f:1}"},
    {"OtherKinds",
     R"({"t": "x\ny\u00e9", "b": true, "f": false, "n": null, "l": [1, "a", [], {}]})",
     R"({b: true, f: false, l: [f:1, "a", [], {}], n: null, t: "x\nyé"})"},
    {"NestedKeysLowerCased", R"({"Git": {"HOST": "h", "List": [{"MiXed": 1}]}})",
     "{git: {host: \"h\", list: [{mixed: f:1}]}}"},
    {"LaterDuplicateKeyWins", R"({"a": 1, "a": 2})", "{a: f:2}"},
    {"DottedKeyStaysOneKey", R"({"git.host": "h"})", R"({git.host: "h"})"},
    {"EmptyObject", "{}", "{}"},
    {"TopLevelArrayFails", "[1]", "error"},
    {"TopLevelNullFails", "null", "error"},
    {"EmptyFileFails", "", "error"},
    {"TrailingCommaFails", R"({"a": 1,})", "error"},
    {"CommentsFail", "{\"a\": 1 // no\n}", "error"},
    {"TruncatedFails", R"({"a": [1, 2)", "error"},
    {"TrailingGarbageFails", R"({"a": 1} x)", "error"},
    {"NumberOverflowFails", R"({"a": 1e400})", "error"},
    {"InvalidUtf8Fails", "{\"a\": \"\xff\"}", "error"},
};

TEST(JsonReaderTest, Table) { ExpectReads("json", kJsonCases); }

}  // namespace
}  // namespace settings
