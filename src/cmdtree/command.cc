#include "cmdtree/command.h"

#include <algorithm>

namespace cmdtree {

std::string_view Command::Name() const {
  std::string_view name = use;
  return name.substr(0, name.find(' '));
}

std::string Command::Path() const {
  if (parent == nullptr) return std::string(Name());
  return parent->Path() + " " + std::string(Name());
}

bool Command::HasAvailableSubcommands() const {
  return std::any_of(children.begin(), children.end(),
                     [](const auto& child) { return child->IsAvailable(); });
}

bool Command::IsAvailable() const {
  if (hidden) return false;
  if (parent != nullptr && parent->parent == nullptr && Name() == "help") return false;
  return Runnable() || HasAvailableSubcommands();
}

size_t Command::NameWidth() const {
  size_t width = 0;
  for (const auto& child : children) width = std::max(width, child->Name().size());
  return width;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return *children.back();
}

std::unique_ptr<Command> Command::RemoveCommand(const Command& child) {
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return c.get() == &child; });
  if (it == children.end()) return nullptr;
  std::unique_ptr<Command> removed = std::move(*it);
  children.erase(it);
  removed->parent = nullptr;
  return removed;
}

namespace {

// Calls `visit` on each flag set of the effective set, in precedence order, until it returns
// a flag.
template <typename Visit>
Flag* FirstInEffectiveSets(Command& command, Visit visit) {
  if (Flag* f = visit(command.local_flags)) return f;
  for (Command* c = &command; c != nullptr; c = c->parent) {
    if (Flag* f = visit(c->persistent_flags)) return f;
  }
  return nullptr;
}

}  // namespace

Flag* FindFlag(Command& command, std::string_view name) {
  return FirstInEffectiveSets(command, [&](FlagSet& set) { return set.Find(name); });
}

Flag* FindShorthand(Command& command, char shorthand) {
  return FirstInEffectiveSets(command, [&](FlagSet& set) { return set.FindShorthand(shorthand); });
}

std::vector<Flag*> EffectiveFlags(Command& command) {
  std::vector<Flag*> all;
  auto add = [&](FlagSet& set) {
    for (Flag* f : set.Sorted()) {
      if (FindFlag(command, f->name) == f) all.push_back(f);
    }
  };
  add(command.local_flags);
  for (Command* c = &command; c != nullptr; c = c->parent) add(c->persistent_flags);
  std::sort(all.begin(), all.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return all;
}

void EnsureHelpFlag(Command& command) {
  if (FindFlag(command, "help") != nullptr) return;
  const char shorthand = FindShorthand(command, 'h') == nullptr ? 'h' : '\0';
  command.local_flags.AddBool("help", shorthand, false, "help for " + std::string(command.Name()));
}

void EnsureVersionFlag(Command& command) {
  if (command.version.empty() || FindFlag(command, "version") != nullptr) return;
  const char shorthand = FindShorthand(command, 'v') == nullptr ? 'v' : '\0';
  command.local_flags.AddBool("version", shorthand, false,
                              "version for " + std::string(command.Name()));
}

}  // namespace cmdtree
