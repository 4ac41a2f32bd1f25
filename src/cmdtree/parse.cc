#include "cmdtree/parse.h"

#include <functional>
#include <string>

#include "base/bool_words.h"
#include "cmdtree/errors.h"

namespace cmdtree {
namespace {

// "expected a boolean: 1, 0, t, f, ... or FALSE": the boolean words, each true word beside its
// false one.
const std::string& BoolReason() {
  static const std::string reason = [] {
    std::string text = "expected a boolean: ";
    for (size_t i = 0; i < base::kTrueWords.size(); ++i) {
      const bool last = i + 1 == base::kTrueWords.size();
      text += std::string(base::kTrueWords[i]) + (last ? " or " : ", ");
      text += std::string(base::kFalseWords[i]) + (last ? "" : ", ");
    }
    return text;
  }();
  return reason;
}

// The state of one parse: the words, where it stands, and what it has found.
struct Parser {
  Command& command;
  const Words& words;
  ParseEnd& end;
  bool open_end;  // a flag at the end without its value is reported in `end`, not an error
  // false: only where the values stand is noted; no flag changes, and unknown flags are read as
  // booleans and malformed words passed over, so that no value a secret flag could take is missed
  bool set_values = true;
  size_t i = 0;  // the word being parsed

  base::Status Set(Flag& flag, std::string_view text) {
    return set_values ? SetValue(flag, text) : base::Status{};
  }

  // Gives `flag` the rest of words[word] from `offset` as its value, noting where its secret part
  // stands.
  base::Status SetFromWord(Flag& flag, size_t word, size_t offset) {
    const std::string_view value = std::string_view(words[word]).substr(offset);
    const std::string_view part = SecretPart(flag, value);
    if (!part.empty()) {
      end.secrets.push_back({.word = word,
                             .offset = offset + static_cast<size_t>(part.data() - value.data()),
                             .size = part.size()});
    }
    return Set(flag, value);
  }

  // The next word as the value of `flag`, which needs one; `missing` makes the error without it.
  base::Status SetFromNextWord(Flag& flag, const std::function<base::Status()>& missing) {
    if (i + 1 >= words.size()) {
      if (!open_end) return missing();
      end.awaiting_value = &flag;
      return {};
    }
    ++i;
    return SetFromWord(flag, i, 0);
  }

  // One word that begins with "--" (and is not "--" itself); may take the next word.
  base::Status Long() {
    const std::string_view word = words[i];
    const std::string_view rest = word.substr(2);
    if (rest[0] == '-' || rest[0] == '=') return BadFlagSyntax(word);
    const size_t equals = rest.find('=');
    const std::string_view name = rest.substr(0, equals);
    Flag* flag = FindFlag(command, name);
    if (flag == nullptr) return set_values ? UnknownFlag(name) : base::Status{};
    if (equals != std::string_view::npos) return SetFromWord(*flag, i, 2 + equals + 1);
    if (flag->no_opt_default) return Set(*flag, *flag->no_opt_default);
    return SetFromNextWord(*flag, [word] { return FlagNeedsArgument(word); });
  }

  // A cluster of shorthands ("-abc", "-uvalue", "-u=value"); may take the next word.
  base::Status Shorthands() {
    const std::string_view cluster = std::string_view(words[i]).substr(1);
    for (size_t at = 0; at < cluster.size(); ++at) {
      const std::string_view rest = cluster.substr(at);
      Flag* flag = FindShorthand(command, rest[0]);
      if (flag == nullptr && set_values) return UnknownShorthand(rest[0], rest);
      if (flag == nullptr) {
        if (rest.size() > 1 && rest[1] == '=') return {};  // "-x=value": the rest is x's
        continue;
      }
      if (rest.size() > 2 && rest[1] == '=') return SetFromWord(*flag, i, 1 + at + 2);
      if (flag->no_opt_default) {
        if (base::Status s = Set(*flag, *flag->no_opt_default); !s.ok()) return s;
        continue;
      }
      if (rest.size() > 1) return SetFromWord(*flag, i, 1 + at + 1);
      return SetFromNextWord(*flag, [rest] { return ShorthandNeedsArgument(rest[0], rest); });
    }
    return {};
  }

  base::Status Run() {
    for (i = 0; i < words.size(); ++i) {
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
      const base::Status s = word[1] == '-' ? Long() : Shorthands();
      if (!s.ok() && set_values) return s;
    }
    return {};
  }
};

}  // namespace

base::Status SetValue(Flag& flag, std::string_view text) {
  if (flag.type == FlagType::kBool) {
    if (base::IsTrueWord(text)) {
      flag.value = "true";
    } else if (base::IsFalseWord(text)) {
      flag.value = "false";
    } else {
      return InvalidArgument(flag, text, BoolReason());
    }
  } else {
    flag.value = std::string(text);
  }
  flag.changed = true;
  if (flag.target != nullptr) *flag.target = flag.value;
  return {};
}

base::Result<Words> ParseFlags(Command& command, const Words& words,
                               std::vector<WordSpan>& secrets) {
  ParseEnd end;
  const base::Status status = Parser{command, words, end, false}.Run();
  secrets.insert(secrets.end(), end.secrets.begin(), end.secrets.end());
  if (!status.ok()) return status.error();
  return std::move(end.positional);
}

base::Result<Words> ParseFlags(Command& command, const Words& words) {
  std::vector<WordSpan> secrets;
  return ParseFlags(command, words, secrets);
}

std::vector<WordSpan> SecretSpans(Command& command, const Words& words) {
  ParseEnd end;
  (void)Parser{
      .command = command, .words = words, .end = end, .open_end = true, .set_values = false}
      .Run();
  return std::move(end.secrets);
}

base::Result<ParseEnd> ParseFlagsToEnd(Command& command, const Words& words) {
  ParseEnd end;
  if (base::Status s = Parser{command, words, end, true}.Run(); !s.ok()) return s.error();
  return end;
}

}  // namespace cmdtree
