/*
 * Answers variable lookups from a fixed map; an empty value is still found, unlike a missing name.
 */
#include "environment/environment.h"

namespace environment {

std::optional<std::string> MapEnvironment::Get(std::string_view name) const {
  // The map's std::less<> allows lookup by string_view without building a string.
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MapEnvironment::Names() const {
  std::vector<std::string> names;
  names.reserve(vars_.size());
  for (const auto& [name, value] : vars_) names.push_back(name);
  return names;
}

}  // namespace environment
