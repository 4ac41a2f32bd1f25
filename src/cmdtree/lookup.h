// Finding the command that the argument words name, and the suggestions for an unknown word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cmdtree/command.h"

namespace cmdtree {

struct Found {
  Command* command = nullptr;   // where lookup stopped
  Words words;                  // the words left for it, command words removed
  std::vector<size_t> origins;  // for each of `words`, its index among the words looked up
  base::Status status;          // an error when the words name no command at the root
};

// Walks down from `root` by the command words among `words`. Flag words are passed over, and so
// is the word after a flag that takes a value, as far as the flags known at each level tell.
// Fails only at a root that has subcommands and no positional-word validator, for a command word
// that names none of them. Sets `called_as` on each command found. Linear in the words.
Found Lookup(Command& root, Words words);

// The suggestion text for an unknown command word below `command`: "" when no available
// subcommand is within edit distance 2 of the word or begins with it (both lower-cased), else
// "\n\nDid you mean this?\n" and a "\t<name>\n" line per suggestion, in insertion order.
std::string Suggestions(const Command& command, std::string_view word);

}  // namespace cmdtree
