// The messages of lookup, parsing and the checks before a run: one named constructor each, so
// every text is built in one place.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cmdtree/flag.h"

namespace cmdtree {

// "unknown command "x" for "tervio-cli"" followed by `suggestions` (empty, or the "Did you mean
// this?" text).
base::Error UnknownCommand(std::string_view word, std::string_view path,
                           std::string_view suggestions = {});
// A long flag with no word left for its value; `word` as typed ("--user").
base::Error FlagNeedsArgument(std::string_view word);
// A shorthand with no word left for its value; `cluster` is the part of the word from the letter
// on.
base::Error ShorthandNeedsArgument(char letter, std::string_view cluster);
base::Error UnknownFlag(std::string_view name);
base::Error UnknownShorthand(char letter, std::string_view cluster);
base::Error BadFlagSyntax(std::string_view word);
// A value that the flag's type rejects, with the reason.
base::Error InvalidArgument(const Flag& flag, std::string_view value, std::string_view reason);
// The names of the required flags that were not given, in the order given.
base::Error RequiredFlagsNotSet(std::span<const std::string> names);
base::Error TooFewArgs(size_t minimum, size_t received);

}  // namespace cmdtree
