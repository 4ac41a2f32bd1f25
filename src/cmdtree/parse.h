// Parsing a command's words against its effective flags.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cmdtree/command.h"

namespace cmdtree {

// Sets the flags that `words` give (marking them changed, the last of repeated ones winning) and
// returns the positional words in order. Long forms "--name", "--name=value", "--name value";
// shorthand clusters "-abc", "-uvalue", "-u value", "-u=value"; "--" ends the flags. Fails with
// the first malformed word's error; flags set before it keep their values. Nothing is written.
base::Result<Words> ParseFlags(Command& command, const Words& words);

// `size` bytes of words[word], from `offset`.
struct WordSpan {
  size_t word = 0;
  size_t offset = 0;
  size_t size = 0;
  bool operator==(const WordSpan&) const = default;
};

// ParseFlags that also appends to `secrets` where the secret part (SecretPart) of each value it
// set stands in the words; those of values set before a malformed word too. Nothing else knows
// which word, or which part of one, a value came from.
base::Result<Words> ParseFlags(Command& command, const Words& words,
                               std::vector<WordSpan>& secrets);

// Where the words leave the parser, for completing the word that would follow them.
struct ParseEnd {
  Words positional;
  Flag* awaiting_value = nullptr;  // the last word is a flag that still needs its value
  bool flags_ended = false;        // "--" came: every later word is positional
  std::vector<WordSpan> secrets;   // as for ParseFlags
};

// Parses like ParseFlags, except that a flag at the end that still needs its value is reported in
// `awaiting_value` instead of failing.
base::Result<ParseEnd> ParseFlagsToEnd(Command& command, const Words& words);

// Where the secret parts of the values stand in `words`, as ParseFlagsToEnd reads them, without
// setting or checking any flag: for words that a run does not parse itself (a completion
// request's). Unknown flags read as booleans and malformed words are passed over instead of
// ending the reading, so every secret is found even before the command has its help flag.
std::vector<WordSpan> SecretSpans(Command& command, const Words& words);

// Gives `flag` the value, checked against its type (a bool takes one of the boolean words and is
// stored as "true" or "false"), marks it changed and copies it to its target.
base::Status SetValue(Flag& flag, std::string_view text);

}  // namespace cmdtree
