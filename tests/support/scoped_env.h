// Sets (or unsets) process environment variables for the life of the object, restoring the
// previous values afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

class ScopedEnv {
 public:
  // nullopt unsets the variable.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testing_support
