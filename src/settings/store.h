// The process-wide layered settings store: overrides > given flags > TERVIO_ environment >
// configuration file > flag fallback. Keys are case-insensitive; "." separates nested levels.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cmdtree/flag.h"
#include "settings/environment.h"
#include "settings/value.h"

namespace settings {

class Store {
 public:
  explicit Store(const Environment& env = ProcessEnvironment());

  // Binds `key` to a flag: its changed mark, current value and type are read at each lookup.
  void BindFlag(std::string_view key, const cmdtree::Flag& flag);

  std::string GetString(std::string_view key) const;  // "" when absent or not convertible
  bool GetBool(std::string_view key) const;           // false when absent or not convertible
  // A value from an override, a given flag, a non-empty environment variable or a non-null file
  // entry; a flag's default never makes a key set.
  bool IsSet(std::string_view key) const;
  void SetOverride(std::string_view key, Value value);
  // Every override key, bound flag key and file leaf, with its value, as a nested map.
  Value AllSettings() const;

  // Configuration-file selection, used by initConfig.
  void SetEnvPrefix(std::string_view prefix);
  void AutomaticEnv();
  void SetConfigFile(std::string path);
  void AddConfigPath(std::string dir);
  void SetConfigType(std::string format);
  void SetConfigName(std::string base_name);
  // Finds, reads and parses the configuration file; on success its map becomes the file layer.
  // On failure the store is unchanged and the error says why (callers usually drop it).
  base::Status ReadInConfig();
  const std::string& ConfigFileUsed() const { return config_file_used_; }

 private:
  // ... layers, chosen by the implementation
  const Environment* env_;
  std::string config_file_used_;
};

// The store of this process.
Store& Global();

}  // namespace settings
