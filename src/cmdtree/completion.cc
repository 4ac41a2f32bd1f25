#include "cmdtree/completion.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "cmdtree/lookup.h"
#include "cmdtree/parse.h"

namespace cmdtree {
namespace {

constexpr std::string_view kHelpCommand = "help";

Completions ErrorDirective() { return {.candidates = {}, .directive = kDirectiveError}; }
Completions NothingToOffer() { return {.candidates = {}, .directive = kDirectiveNoFileComp}; }

bool IsRootCommand(const Command& root, const Command& command, std::string_view name) {
  return command.parent == &root && command.Name() == name;
}

// The value of `flag` is typed next: the extensions of the files it names, or nothing.
Completions ValueCompletions(const Flag& flag) {
  if (flag.value_file_extensions.empty()) return NothingToOffer();
  return {.candidates = flag.value_file_extensions, .directive = kDirectiveFilterFileExt};
}

// The flags of `command` whose forms begin with `word`: long forms always, shorthands only when
// the word is "-" or a single-dash word. Flags already given are left out: each takes one value.
Completions FlagCompletions(Command& command, std::string_view word) {
  const bool shorthands = word.starts_with("-") && !word.starts_with("--");
  Completions completions = NothingToOffer();
  for (const Flag* flag : EffectiveFlags(command)) {
    if (flag->hidden || flag->changed) continue;
    const std::string long_form = "--" + flag->name;
    if (long_form.starts_with(word))
      completions.candidates.push_back(long_form + "\t" + flag->usage);
    if (shorthands && flag->shorthand != '\0') {
      const std::string short_form = {'-', flag->shorthand};
      if (short_form.starts_with(word)) {
        completions.candidates.push_back(short_form + "\t" + flag->usage);
      }
    }
  }
  return completions;
}

// The subcommands of `parent`, in name order, whose names begin with `prefix` and which lookup
// would find if their name followed `words` (the words that lead from the root to `parent`). The
// check keeps the candidates true to lookup's own rules, such as "--" ending the command words.
Completions SubcommandCompletions(Command& root, const Words& words, const Command& parent,
                                  std::string_view prefix) {
  std::vector<Command*> children;
  for (const auto& child : parent.children) {
    if (child->hidden || !(child->IsAvailable() || child->Name() == kHelpCommand)) continue;
    if (child->Name().starts_with(prefix)) children.push_back(child.get());
  }
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  Completions completions = NothingToOffer();
  Words probe = words;
  probe.emplace_back();
  for (Command* child : children) {
    probe.back() = std::string(child->Name());
    if (Lookup(root, probe).command != child) continue;
    completions.candidates.push_back(probe.back() + "\t" + child->short_desc);
  }
  return completions;
}

// A word that starts with "-": the flags it may begin, or the values of the flag it names before
// an "=".
Completions FlagWordCompletions(Command& command, std::string_view word) {
  if (const size_t equals = word.find('='); word.starts_with("--") && equals != word.npos) {
    const Flag* flag = FindFlag(command, word.substr(2, equals - 2));
    if (flag == nullptr) return ErrorDirective();
    return ValueCompletions(*flag);
  }
  return FlagCompletions(command, word);
}

}  // namespace

Completions Complete(Command& root, const Words& words) {
  if (words.empty()) return ErrorDirective();
  const Words typed(words.begin(), words.end() - 1);
  const std::string_view word = words.back();

  Found found = Lookup(root, typed);
  if (!found.status.ok()) return ErrorDirective();
  Command& command = *found.command;
  // Completing the request command's own words would only answer about answering.
  if (IsRootCommand(root, command, kCompletionRequest)) return ErrorDirective();

  const bool help_topic = IsRootCommand(root, command, kHelpCommand);
  // Probed before the help and version flags exist, as a run's lookup sees the tree.
  Completions subcommands;
  if (!help_topic) subcommands = SubcommandCompletions(root, typed, command, word);

  // The flags as they are when the command runs.
  EnsureHelpFlag(command);
  EnsureVersionFlag(command);
  const base::Result<ParseEnd> parsed = ParseFlagsToEnd(command, found.words);
  if (parsed.ok() && parsed.value().awaiting_value != nullptr) {
    return ValueCompletions(*parsed.value().awaiting_value);
  }
  const bool flags_ended = parsed.ok() && parsed.value().flags_ended;

  if (word.starts_with("-") && !flags_ended) {
    return parsed.ok() ? FlagWordCompletions(command, word) : ErrorDirective();
  }

  if (help_topic) {
    // The topic is a path of command names from the root.
    if (!parsed.ok()) return ErrorDirective();
    const Words& topic_words = parsed.value().positional;
    const Found topic = Lookup(root, topic_words);
    if (!topic.status.ok()) return ErrorDirective();
    return SubcommandCompletions(root, topic_words, *topic.command, word);
  }

  if (!subcommands.candidates.empty()) return subcommands;
  if (!parsed.ok()) return ErrorDirective();
  if (command.HasAvailableSubcommands()) return NothingToOffer();
  // A command without subcommands completes no positional words; an empty word gets its flags,
  // the only thing left to type.
  if (word.empty() && !flags_ended) return FlagCompletions(command, word);
  return NothingToOffer();
}

std::vector<WordSpan> CompletionSecrets(Command& root, const Words& words) {
  if (words.empty()) return {};
  const Found found = Lookup(root, Words(words.begin(), words.end() - 1));
  Words command_words = found.words;
  command_words.push_back(words.back());
  std::vector<WordSpan> spans = SecretSpans(*found.command, command_words);
  for (WordSpan& span : spans) {
    span.word = span.word < found.origins.size() ? found.origins[span.word] : words.size() - 1;
  }
  return spans;
}

std::string AnswerLines(const Completions& completions, bool descriptions) {
  std::string out;
  for (std::string_view candidate : completions.candidates) {
    candidate = candidate.substr(0, candidate.find('\n'));
    if (!descriptions) candidate = candidate.substr(0, candidate.find('\t'));
    candidate = base::TrimSpace(candidate);
    if (candidate.empty()) continue;
    out.append(candidate);
    out += '\n';
  }
  out += ':' + std::to_string(completions.directive) + '\n';
  return out;
}

std::string DirectiveLine(unsigned directive) {
  struct Bit {
    unsigned bit;
    std::string_view meaning;
  };
  constexpr std::array<Bit, 5> kBits = {{
      {kDirectiveError, "error"},
      {kDirectiveNoSpace, "no space"},
      {kDirectiveNoFileComp, "no file completion"},
      {kDirectiveFilterFileExt, "files with the offered extensions"},
      {kDirectiveFilterDirs, "directories only"},
  }};
  std::string meanings;
  for (const Bit& bit : kBits) {
    if ((directive & bit.bit) == 0) continue;
    if (!meanings.empty()) meanings += ", ";
    meanings += bit.meaning;
  }
  if (meanings.empty()) meanings = "default";
  return "Completion ended with directive " + std::to_string(directive) + " (" + meanings + ")\n";
}

std::string FillTemplate(std::string_view script, std::string_view root_name, bool descriptions) {
  std::string id(root_name);
  for (char& c : id) {
    if (!base::IsAsciiAlnum(c)) c = '_';
  }
  const std::string_view request = descriptions ? kCompletionRequest : kCompletionRequestNoDesc;
  struct Placeholder {
    std::string_view mark;
    std::string_view text;
  };
  const std::array<Placeholder, 3> placeholders = {{
      {"@NAME@", root_name},
      {"@ID@", id},
      {"@REQUEST@", request},
  }};
  std::string out;
  out.reserve(script.size() + 256);
  while (!script.empty()) {
    const size_t at = script.find('@');
    out.append(script.substr(0, at));
    if (at == script.npos) break;
    script.remove_prefix(at);
    const auto match =
        std::find_if(placeholders.begin(), placeholders.end(),
                     [&](const Placeholder& p) { return script.starts_with(p.mark); });
    if (match == placeholders.end()) {
      out += '@';
      script.remove_prefix(1);
    } else {
      out.append(match->text);
      script.remove_prefix(match->mark.size());
    }
  }
  return out;
}

}  // namespace cmdtree
