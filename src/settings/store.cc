#include "settings/store.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "settings/config_search.h"
#include "settings/file_text.h"
#include "settings/readers/formats.h"
#include "settings/utf8_path.h"

namespace settings {
namespace {

bool HasUpper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Lower-cases the keys of every map in the tree, maps inside lists included. When two keys of one
// map differ only in letter case, the one that comes last in byte order survives. (Most readers
// lower-case keys as they build the tree, so there the later key in the file survives.)
void LowerCaseKeys(Value& value) {
  if (value.kind == ValueKind::kList) {
    for (Value& item : value.list) LowerCaseKeys(item);
    return;
  }
  if (value.kind != ValueKind::kMap) return;
  const bool rebuild = std::any_of(value.map.begin(), value.map.end(),
                                   [](const auto& entry) { return HasUpper(entry.first); });
  if (rebuild) {
    std::map<std::string, Value> lowered;
    for (auto& [key, item] : value.map) {
      lowered.insert_or_assign(base::AsciiLower(key), std::move(item));
    }
    value.map = std::move(lowered);
  }
  for (auto& [key, item] : value.map) LowerCaseKeys(item);
}

// The parts of a dotted key. A file whose keys would nest deeper than kMaxDepth is refused when
// it is read, so a tree built from its keys stays within the limit.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.')) {
    parts.push_back(key.substr(0, dot));
    key.remove_prefix(dot + 1);
  }
  parts.push_back(key);
  return parts;
}

// The entry that a dotted key names. At each level the longest run of the remaining parts that
// is a key of the map wins, so a key that itself holds "." (from a JSON file, say) is found too.
const Value* FindPath(const Value& root, std::string_view key) {
  std::vector<size_t> starts = {0};  // where each part begins; one past the end last
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '.') starts.push_back(i + 1);
  }
  starts.push_back(key.size() + 1);
  const size_t parts = starts.size() - 1;
  if (parts > static_cast<size_t>(kMaxDepth)) return nullptr;

  const Value* node = &root;
  size_t first = 0;
  while (first < parts) {
    if (!node->IsMap()) return nullptr;
    const Value* next = nullptr;
    size_t last = parts;
    for (; last > first; --last) {
      const std::string run(key.substr(starts[first], starts[last] - 1 - starts[first]));
      auto it = node->map.find(run);
      if (it != node->map.end()) {
        next = &it->second;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    node = next;
    first = last;
  }
  return node;
}

Value FlagValue(const cmdtree::Flag& flag) {
  if (flag.type == cmdtree::FlagType::kBool) {
    return Value::Bool(ReadAsBool(Value::Text(flag.value)));
  }
  return Value::Text(flag.value);
}

void CopyNormalised(const Value& from, Value& to);

// Puts `value` at the dotted `key` under `root`, making maps on the way and replacing whatever
// else stands there. Maps are copied with their dotted keys split.
void Place(Value& root, std::string_view key, const Value& value) {
  const std::vector<std::string_view> parts = SplitKey(key);
  Value* node = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Value& next = node->map[std::string(parts[i])];
    if (!next.IsMap()) next = Value::Map();
    node = &next;
  }
  Value& target = node->map[std::string(parts.back())];
  if (value.IsMap()) {
    if (!target.IsMap()) target = Value::Map();
    CopyNormalised(value, target);
  } else {
    target = value;
  }
}

void CopyNormalised(const Value& from, Value& to) {
  for (const auto& [key, item] : from.map) Place(to, key, item);
}

// Removes null entries and maps left without entries.
void Prune(Value& map) {
  for (auto it = map.map.begin(); it != map.map.end();) {
    Value& item = it->second;
    if (item.IsMap()) Prune(item);
    if (item.IsNull() || (item.IsMap() && item.map.empty())) {
      it = map.map.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

Store::Store(const environment::Environment& env) : env_(&env) {}

void Store::BindFlag(std::string_view key, const cmdtree::Flag& flag) {
  flags_.insert_or_assign(base::AsciiLower(key), &flag);
}

std::optional<std::string> Store::EnvValue(const std::string& key) const {
  if (!automatic_env_) return std::nullopt;
  const std::string name = base::AsciiUpper(env_prefix_.empty() ? key : env_prefix_ + "_" + key);
  if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return std::nullopt;
  std::optional<std::string> value = env_->Get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> Store::KeyOfEnvName(std::string_view name) const {
  const std::string prefix = env_prefix_.empty() ? "" : base::AsciiUpper(env_prefix_ + "_");
  const bool ignore_case = env_->NamesIgnoreCase();
  const std::string spelled = ignore_case ? base::AsciiUpper(name) : std::string(name);
  if (spelled.size() <= prefix.size() && !prefix.empty()) return std::nullopt;
  if (spelled.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(spelled).substr(prefix.size());
  // Lookups ask for the upper-cased key, so where case matters only upper-case names answer.
  if (rest.empty() || base::AsciiUpper(rest) != rest) return std::nullopt;
  return base::AsciiLower(rest);
}

std::optional<Value> Store::Find(const std::string& key, bool with_fallback) const {
  if (const Value* v = FindPath(overrides_, key); v != nullptr && !v->IsNull()) return *v;
  auto flag = flags_.find(key);
  if (flag != flags_.end() && flag->second->changed) return FlagValue(*flag->second);
  if (std::optional<std::string> env = EnvValue(key)) return Value::Text(std::move(*env));
  if (const Value* v = FindPath(file_, key); v != nullptr && !v->IsNull()) return *v;
  if (with_fallback && flag != flags_.end()) return FlagValue(*flag->second);
  return std::nullopt;
}

bool Store::IsSecret(std::string_view key) const {
  const auto it = flags_.find(base::AsciiLower(key));
  return it != flags_.end() && it->second->secret;
}

std::string Store::GetString(std::string_view key) const {
  std::optional<Value> v = Find(base::AsciiLower(key), true);
  return v ? ReadAsText(*v) : std::string();
}

bool Store::GetBool(std::string_view key) const {
  std::optional<Value> v = Find(base::AsciiLower(key), true);
  return v && ReadAsBool(*v);
}

bool Store::IsSet(std::string_view key) const {
  return Find(base::AsciiLower(key), false).has_value();
}

void Store::SetOverride(std::string_view key, Value value) {
  LowerCaseKeys(value);
  overrides_.map.insert_or_assign(base::AsciiLower(key), std::move(value));
}

Value Store::AllSettings() const {
  // The file's leaves first (dotted keys split into levels), each taking an environment value
  // where a variable names it; then the bound flags' and the overrides' keys, looked up through
  // every layer.
  Value all = Value::Map();
  CopyNormalised(file_, all);
  if (automatic_env_) {
    for (const std::string& name : env_->Names()) {
      const std::optional<std::string> key = KeyOfEnvName(name);
      if (!key) continue;
      Value* leaf = const_cast<Value*>(FindPath(all, *key));
      if (leaf == nullptr || leaf->IsMap()) continue;
      if (std::optional<std::string> value = EnvValue(*key)) *leaf = Value::Text(std::move(*value));
    }
  }
  Prune(all);
  for (const auto& [key, flag] : flags_) {
    if (std::optional<Value> v = Find(key, true)) Place(all, key, *v);
  }
  for (const auto& [key, value] : overrides_.map) {
    if (!value.IsNull()) Place(all, key, value);
  }
  return all;
}

void Store::SetEnvPrefix(std::string_view prefix) { env_prefix_ = std::string(prefix); }

void Store::AutomaticEnv() { automatic_env_ = true; }

void Store::SetConfigFile(std::string path) { config_file_ = std::move(path); }

void Store::AddConfigPath(std::string dir) {
  std::optional<std::filesystem::path> normal = SearchDirectory(dir);
  if (!normal) return;
  if (std::find(config_paths_.begin(), config_paths_.end(), *normal) != config_paths_.end()) return;
  config_paths_.push_back(std::move(*normal));
}

void Store::SetConfigType(std::string format) { config_type_ = std::move(format); }

void Store::SetConfigName(std::string base_name) { config_name_ = std::move(base_name); }

base::Status Store::ReadInConfig() {
  std::filesystem::path file;
  std::string used;
  if (!config_file_.empty()) {
    file = PathFromUtf8(config_file_);
    used = config_file_;
  } else {
    if (config_name_.empty()) return base::Errorf("no configuration file name set");
    for (const std::filesystem::path& dir : config_paths_) {
      for (const std::string& name : CandidateNames(config_name_, !config_type_.empty())) {
        std::filesystem::path candidate = dir / PathFromUtf8(name);
        if (QualifiesAsConfigFile(candidate)) {
          file = std::move(candidate);
          break;
        }
      }
      if (!file.empty()) break;
    }
    if (file.empty()) return base::Errorf("no configuration file \"{}\" found", config_name_);
    used = Utf8FromPath(file);
  }

  std::string format = config_type_;
  if (format.empty()) {
    std::optional<std::string> extension = ExtensionOf(used);
    if (!extension) return base::Errorf("{}: no extension to tell the format", used);
    format = std::move(*extension);
  }
  if (!IsSupportedFormat(format)) {
    return base::Errorf("unsupported configuration format \"{}\"", format);
  }

  base::Result<std::string> text = ReadFileText(file);
  if (!text.ok()) return text.error();
  base::Result<Value> parsed = ParseConfig(format, text.value());
  if (!parsed.ok()) return base::Errorf("{}: {}", used, parsed.error().message);
  file_ = std::move(parsed).value();
  config_file_used_ = std::move(used);
  return {};
}

Store& Global() {
  static Store store;
  return store;
}

}  // namespace settings
