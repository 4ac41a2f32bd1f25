// The Environment seam: the process's environment variables, or a fixed map in tests. Every
// variable the program reads comes through it (the settings' TERVIO_ variables and the home
// directory, the client's proxy and trust-root variables), so a test passes a map instead of
// changing the process's own environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace environment {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value (UTF-8), or nullopt when it does not exist. Read afresh at every call.
  virtual std::optional<std::string> Get(std::string_view name) const = 0;
  // The names of all variables, as they are spelled in the environment.
  virtual std::vector<std::string> Names() const = 0;
  // True where the system matches variable names regardless of letter case (Windows).
  virtual bool NamesIgnoreCase() const { return false; }
};

// The real process environment; one implementation per system, environment_posix.cc and
// environment_win32.cc.
const Environment& ProcessEnvironment();

// A fixed map, for tests. Names match exactly.
class MapEnvironment : public Environment {
 public:
  explicit MapEnvironment(const std::map<std::string, std::string>& vars)
      : vars_(vars.begin(), vars.end()) {}
  std::optional<std::string> Get(std::string_view name) const override;
  std::vector<std::string> Names() const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace environment
