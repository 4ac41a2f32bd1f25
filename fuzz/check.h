// What the fuzz targets share: a failed invariant ends the run loudly, so libFuzzer keeps the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "settings/value.h"

namespace fuzz {

// Aborts with `what` when `ok` is false; the abort is what libFuzzer reports as a crash.
inline void Check(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The nesting of a tree, a scalar being 0 and a container one more than its deepest item.
int Depth(const settings::Value& value);

// True when no byte is a control character (below 0x20, or 0x7F), tab excepted when `allow_tab`.
bool NoControlBytes(std::string_view text, bool allow_tab = false);

}  // namespace fuzz
