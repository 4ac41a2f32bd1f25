#include "check.h"

#include <algorithm>

namespace fuzz {

int Depth(const settings::Value& value) {
  int deepest = 0;
  for (const settings::Value& item : value.list) deepest = std::max(deepest, Depth(item));
  for (const auto& [key, item] : value.map) deepest = std::max(deepest, Depth(item));
  const bool container =
      value.kind == settings::ValueKind::kList || value.kind == settings::ValueKind::kMap;
  return container ? deepest + 1 : 0;
}

bool NoControlBytes(std::string_view text, bool allow_tab) {
  return std::none_of(text.begin(), text.end(), [allow_tab](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !(allow_tab && c == '\t')) || byte == 0x7F;
  });
}

}  // namespace fuzz
