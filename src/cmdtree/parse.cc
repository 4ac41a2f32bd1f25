#include "cmdtree/parse.h"

#include "base/bool_words.h"
#include "cmdtree/errors.h"

namespace cmdtree {
namespace {

constexpr std::string_view kBoolReason =
    "expected a boolean: 1, 0, t, f, T, F, true, false, True, False, TRUE or FALSE";

// Parses one word that begins with "--" (and is not "--" itself); may take the next word. With
// `awaiting`, a flag left without its value at the end is stored there instead of failing.
base::Status ParseLong(Command& command, const Words& words, size_t& i, Flag** awaiting) {
  const std::string_view word = words[i];
  const std::string_view rest = word.substr(2);
  if (rest[0] == '-' || rest[0] == '=') return BadFlagSyntax(word);
  const size_t equals = rest.find('=');
  const std::string_view name = rest.substr(0, equals);
  Flag* flag = FindFlag(command, name);
  if (flag == nullptr) return UnknownFlag(name);
  if (equals != std::string_view::npos) return SetValue(*flag, rest.substr(equals + 1));
  if (flag->no_opt_default) return SetValue(*flag, *flag->no_opt_default);
  if (i + 1 >= words.size()) {
    if (awaiting == nullptr) return FlagNeedsArgument(word);
    *awaiting = flag;
    return {};
  }
  ++i;
  return SetValue(*flag, words[i]);
}

// Parses a cluster of shorthands ("-abc", "-uvalue", "-u=value"); may take the next word.
// `awaiting` as for ParseLong.
base::Status ParseShorthands(Command& command, const Words& words, size_t& i, Flag** awaiting) {
  const std::string_view cluster = std::string_view(words[i]).substr(1);
  for (size_t at = 0; at < cluster.size(); ++at) {
    const std::string_view rest = cluster.substr(at);
    Flag* flag = FindShorthand(command, rest[0]);
    if (flag == nullptr) return UnknownShorthand(rest[0], rest);
    if (rest.size() > 2 && rest[1] == '=') return SetValue(*flag, rest.substr(2));
    if (flag->no_opt_default) {
      if (base::Status s = SetValue(*flag, *flag->no_opt_default); !s.ok()) return s;
      continue;
    }
    if (rest.size() > 1) return SetValue(*flag, rest.substr(1));
    if (i + 1 >= words.size()) {
      if (awaiting == nullptr) return ShorthandNeedsArgument(rest[0], rest);
      *awaiting = flag;
      return {};
    }
    ++i;
    return SetValue(*flag, words[i]);
  }
  return {};
}

// ParseFlags and ParseFlagsToEnd; `open_end` allows a flag at the end without its value.
base::Status Parse(Command& command, const Words& words, ParseEnd& end, bool open_end) {
  Flag** awaiting = open_end ? &end.awaiting_value : nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      end.positional.insert(end.positional.end(),
                            words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      end.flags_ended = true;
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      end.positional.push_back(word);
      continue;
    }
    base::Status status = word[1] == '-' ? ParseLong(command, words, i, awaiting)
                                         : ParseShorthands(command, words, i, awaiting);
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace

base::Status SetValue(Flag& flag, std::string_view text) {
  if (flag.type == FlagType::kBool) {
    if (base::IsTrueWord(text)) {
      flag.value = "true";
    } else if (base::IsFalseWord(text)) {
      flag.value = "false";
    } else {
      return InvalidArgument(flag, text, kBoolReason);
    }
  } else {
    flag.value = std::string(text);
  }
  flag.changed = true;
  if (flag.target != nullptr) *flag.target = flag.value;
  return {};
}

base::Result<Words> ParseFlags(Command& command, const Words& words) {
  ParseEnd end;
  if (base::Status s = Parse(command, words, end, false); !s.ok()) return s.error();
  return std::move(end.positional);
}

base::Result<ParseEnd> ParseFlagsToEnd(Command& command, const Words& words) {
  ParseEnd end;
  if (base::Status s = Parse(command, words, end, true); !s.ok()) return s.error();
  return end;
}

}  // namespace cmdtree
