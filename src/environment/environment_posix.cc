/*
 * Reads the live process environment through getenv and environ, copying each text so that results
 * stay valid when the environment changes later.
 */
#include <cstdlib>

#include "environment/environment.h"

extern char** environ;

namespace environment {
namespace {

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override {
    // getenv needs a terminating NUL, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::string> Names() const override {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      // Cuts at the first "=", so "A=b=c" gives "A"; an entry without one is taken whole.
      names.emplace_back(text.substr(0, text.find('=')));
    }
    return names;
  }
};

}  // namespace

const Environment& ProcessEnvironment() {
  static const PosixEnvironment env;
  return env;
}

}  // namespace environment
