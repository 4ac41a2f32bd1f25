// INI through inih: each key lies under its section, keys before the first section under
// "default". Every value is text; a key given again in its section, or continued on indented
// lines, adds a line to the value.
#include <ini.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "settings/readers/parsers.h"

namespace settings::readers {
namespace {

struct Input {
  std::string_view text;
  size_t pos = 0;
  bool line_too_long = false;  // only with a fixed-size line buffer
};

// Hands inih the next line (or as much of it as fits in `size - 1` bytes).
char* ReadLine(char* buffer, int size, void* stream) {
  Input& in = *static_cast<Input*>(stream);
  if (in.pos >= in.text.size() || size < 2) return nullptr;
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t end = in.text.find('\n', in.pos);
  const size_t line_end = end == std::string_view::npos ? in.text.size() : end + 1;
  size_t count = line_end - in.pos;
  if (count > room) {
    count = room;
#ifndef TERVIO_INIH_RUNTIME_OPTIONS
    in.line_too_long = true;
#endif
  }
  std::memcpy(buffer, in.text.data() + in.pos, count);
  buffer[count] = '\0';
  in.pos += count;
  return buffer;
}

struct Tree {
  Value root = Value::Map();
  size_t values = 0;  // sections and keys made
  size_t max_values = 0;
};

int OnEntry(void* user, const char* section, const char* name, const char* value) {
  Tree& tree = *static_cast<Tree*>(user);
  if (name == nullptr || tree.values > tree.max_values) return 1;
  const std::string section_key = section[0] == '\0' ? "default" : base::AsciiLower(section);
  auto [table, new_table] = tree.root.map.try_emplace(section_key, Value::Map());
  auto [item, new_item] = table->second.map.try_emplace(base::AsciiLower(name));
  tree.values += (new_table ? 1 : 0) + (new_item ? 1 : 0);
  Value& entry = item->second;
  const char* text = value == nullptr ? "" : value;
  if (entry.kind == ValueKind::kText) {
    entry.text += '\n';
    entry.text += text;
  } else {
    entry = Value::Text(text);
  }
  return 1;
}

}  // namespace

base::Result<Value> ParseIni(std::string_view text, std::size_t max_values) {
#ifdef TERVIO_INIH_RUNTIME_OPTIONS
  // A heap line buffer that grows as far as the longest line needs.
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_max_line = static_cast<int>(std::min<size_t>(text.size() + 3, INT_MAX));
  ini_max_line = std::max(ini_max_line, 200);
#endif
  Input input{text};
  Tree tree{.max_values = max_values};
  const int rc = ini_parse_stream(ReadLine, &input, OnEntry, &tree);
  if (input.line_too_long) return base::Errorf("ini: line too long");
  if (tree.values > max_values) return base::Errorf("ini: too many values");
  if (rc == -2) return base::Errorf("ini: out of memory");
  if (rc != 0) return base::Errorf("ini: error on line {}", rc);
  return std::move(tree.root);
}

}  // namespace settings::readers
