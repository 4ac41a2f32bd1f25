/*
 * Builds the texts a command shows about itself: flag tables, usage, help screen and version line.
 * The functions only return strings; writing them is left to the caller. HelpScreen puts the
 * description above UsageText, which gathers the command's own flags and the inherited ones
 * separately and has FlagLines lay out each group. Both groups are collected afresh on each call,
 * so flags added to the tree earlier in an invocation appear.
 */
#include "cmdtree/screens.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"

namespace cmdtree {
namespace {

constexpr size_t kMinNameWidth = 11;
constexpr size_t kDescriptionGap = 3;

// Without a shorthand, six spaces stand in for "  -u, ", so the long names line up in one column.
std::string FlagLeftPart(const Flag& flag) {
  std::string left;
  if (flag.shorthand != '\0') {
    left = std::string("  -") + flag.shorthand + ", --" + flag.name;
  } else {
    left = "      --" + flag.name;
  }
  if (flag.type == FlagType::kString) left += " string";
  return left;
}

// The flags declared on the command itself, local and persistent, in name order.
std::vector<const Flag*> OwnFlags(Command& command) {
  std::vector<const Flag*> own;
  for (const Flag* f : command.local_flags.Sorted()) own.push_back(f);
  for (const Flag* f : command.persistent_flags.Sorted()) {
    // A local flag hides a persistent one of the same name, so the name is listed once.
    if (command.local_flags.Find(f->name) == nullptr) own.push_back(f);
  }
  std::sort(own.begin(), own.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return own;
}

// The persistent flags of the ancestors that the command does not have itself, nearest first for
// a name declared twice, in name order.
std::vector<const Flag*> InheritedFlags(Command& command) {
  std::vector<const Flag*> inherited;
  // Walking upwards from the parent and keeping the first flag seen under a name makes the nearest
  // ancestor win.
  for (Command* c = command.parent; c != nullptr; c = c->parent) {
    for (const Flag* f : c->persistent_flags.Sorted()) {
      if (command.local_flags.Find(f->name) != nullptr) continue;
      if (command.persistent_flags.Find(f->name) != nullptr) continue;
      if (std::any_of(inherited.begin(), inherited.end(),
                      [&](const Flag* g) { return g->name == f->name; })) {
        continue;
      }
      inherited.push_back(f);
    }
  }
  std::sort(inherited.begin(), inherited.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return inherited;
}

// Guards the headings: a group with only hidden flags would otherwise print a heading with nothing
// below it.
bool AnyVisible(std::span<const Flag* const> flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

}  // namespace

std::string FlagLines(std::span<const Flag* const> flags) {
  std::vector<std::string> lefts;
  size_t width = 0;
  for (const Flag* f : flags) {
    // A hidden flag gets an empty entry, which keeps the indexes of both lists in step without
    // widening the column.
    lefts.push_back(f->hidden ? std::string() : FlagLeftPart(*f));
    width = std::max(width, lefts.back().size());
  }
  std::string lines;
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]->hidden) continue;
    lines += lefts[i];
    // The longest left part gets exactly the gap. Beside "      --config string" (21 characters),
    // "  -h, --help" (12) gets 21 - 12 + 3 = 12 spaces.
    lines.append(width - lefts[i].size() + kDescriptionGap, ' ');
    lines += flags[i]->usage;
    lines += '\n';
  }
  return lines;
}

std::string UseLine(Command& command) {
  std::string line =
      command.parent == nullptr ? command.use : command.parent->Path() + " " + command.use;
  // Some flag is effective exactly when one of the sets that EffectiveFlags reads has one.
  bool has_flags = !command.local_flags.Empty();
  for (const Command* c = &command; c != nullptr && !has_flags; c = c->parent) {
    has_flags = !c->persistent_flags.Empty();
  }
  // A use text that already spells "[flags]" does not get it a second time.
  if (has_flags && !command.disable_flags_in_use_line &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string UsageText(Command& command) {
  std::string text = "Usage:";
  if (command.Runnable()) text += "\n  " + UseLine(command);
  const bool has_available = command.HasAvailableSubcommands();
  if (has_available) {
    text += "\n  " + command.Path() + " [command]";
    text += "\n\nAvailable Commands:";
    std::vector<const Command*> listed;
    for (const auto& child : command.children) {
      // The help command is listed by name even when IsAvailable says no.
      if (child->IsAvailable() || child->Name() == "help") listed.push_back(child.get());
    }
    std::sort(listed.begin(), listed.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    const size_t width = std::max(command.NameWidth(), kMinNameWidth);
    for (const Command* child : listed) {
      text += "\n  ";
      text += child->Name();
      // The sizes are unsigned, so min keeps a name longer than the width from wrapping around; it
      // still gets one space. At width 11, "group" gets 11 - 5 + 1 = 7 spaces.
      text.append(width - std::min(width, child->Name().size()) + 1, ' ');
      text += child->short_desc;
    }
  }
  const std::vector<const Flag*> own = OwnFlags(command);
  if (AnyVisible(own)) {
    text += "\n\nFlags:\n";
    // FlagLines ends with a newline; trimming it lets the next section, or the closing newline,
    // set its own spacing.
    text += base::TrimTrailingSpace(FlagLines(own));
  }
  const std::vector<const Flag*> inherited = InheritedFlags(command);
  if (AnyVisible(inherited)) {
    text += "\n\nGlobal Flags:\n";
    text += base::TrimTrailingSpace(FlagLines(inherited));
  }
  if (has_available) {
    text +=
        "\n\nUse \"" + command.Path() + " [command] --help\" for more information about a command.";
  }
  text += '\n';
  return text;
}

std::string HelpScreen(Command& command) {
  const std::string& description =
      command.long_desc.empty() ? command.short_desc : command.long_desc;
  std::string screen(base::TrimTrailingSpace(description));
  screen += "\n\n";
  // A command that neither runs nor has children shows only its description and a blank line.
  if (command.Runnable() || !command.children.empty()) screen += UsageText(command);
  return screen;
}

// Called with the command being executed, which need not be the root; Name() gives its own name
// without the parents' path, as in "app version 9.9.9".
std::string VersionLine(const Command& root) {
  return std::string(root.Name()) + " version " + root.version + "\n";
}

}  // namespace cmdtree
