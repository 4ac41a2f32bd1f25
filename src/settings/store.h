// The process-wide layered settings store: overrides > given flags > TERVIO_ environment >
// configuration file > flag fallback. Keys are case-insensitive; "." separates nested levels.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cmdtree/flag.h"
#include "environment/environment.h"
#include "settings/value.h"

namespace settings {

// Printed by the dumps in place of a value that is a secret (Store::IsSecret) and not empty.
inline constexpr std::string_view kHiddenText = "DEFINED --HIDDEN--";

class Store {
 public:
  explicit Store(const environment::Environment& env = environment::ProcessEnvironment());

  // Binds `key` to a flag: its changed mark, current value and type are read at each lookup. The
  // flag must outlive the store.
  void BindFlag(std::string_view key, const cmdtree::Flag& flag);

  // True when `key` is bound to a flag marked secret (cmdtree::Flag::secret): its values are
  // never shown.
  bool IsSecret(std::string_view key) const;

  std::string GetString(std::string_view key) const;  // "" when absent or not convertible
  bool GetBool(std::string_view key) const;           // false when absent or not convertible
  // A value from an override, a given flag, a non-empty environment variable or a non-null file
  // entry; a flag's default never makes a key set.
  bool IsSet(std::string_view key) const;
  void SetOverride(std::string_view key, Value value);
  // Every override key, bound flag key and file leaf, with its value, as a nested map; keys
  // without a value are left out. Environment variables add no keys.
  Value AllSettings() const;

  // Configuration-file selection, used by initConfig.
  void SetEnvPrefix(std::string_view prefix);
  // From now on every lookup consults the environment: PREFIX_KEY, upper-cased, read afresh.
  void AutomaticEnv();
  // An explicit file: read as given, with the format of its extension (exact letter case)
  // unless SetConfigType chose one. Takes precedence over the search.
  void SetConfigFile(std::string path);
  // A directory to search, made absolute and normalised now; empty texts are ignored.
  void AddConfigPath(std::string dir);
  // The format of the file, whatever its name; also lets the search try the bare base name.
  void SetConfigType(std::string format);
  void SetConfigName(std::string base_name);
  // Finds, reads and parses the configuration file: the explicit file, or the first candidate
  // name (base name + "." + each format, then the bare base name when a format is set) that is
  // a regular file, trying the directories in order. Only that candidate is read; an explicit
  // file may be anything that can be read, a pipe too.
  // On success its map becomes the file layer and ConfigFileUsed() names it (the explicit path
  // unchanged, or the search directory, one separator and the name). On failure the store is
  // unchanged and the error says why (callers usually drop it).
  base::Status ReadInConfig();
  const std::string& ConfigFileUsed() const { return config_file_used_; }

 private:
  // The value of a lower-cased key; the flag fallback only when `with_fallback`.
  std::optional<Value> Find(const std::string& key, bool with_fallback) const;
  std::optional<std::string> EnvValue(const std::string& key) const;
  // The key that an environment variable name stands for, if any.
  std::optional<std::string> KeyOfEnvName(std::string_view name) const;

  const environment::Environment* env_;
  Value overrides_ = Value::Map();  // keys as given to SetOverride, lower-cased
  std::map<std::string, const cmdtree::Flag*> flags_;
  std::string env_prefix_;
  bool automatic_env_ = false;

  std::string config_file_;
  std::vector<std::filesystem::path> config_paths_;
  std::string config_name_;
  std::string config_type_;
  Value file_ = Value::Map();
  std::string config_file_used_;
};

// The store of this process, over the process environment.
Store& Global();

}  // namespace settings
