// The Environment seam: the process environment, or a fixed map in tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nullopt when it does not exist. Read afresh at every call.
  virtual std::optional<std::string> Get(std::string_view name) const = 0;
};

// The real process environment.
const Environment& ProcessEnvironment();

// A fixed map, for tests.
class MapEnvironment : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> Get(std::string_view name) const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace settings
