/*
 * Builds error texts from what lookup and parsing report. Each function joins its views into a new
 * string, so the error doesn't depend on the words or flags it tells of; whether something is
 * wrong is decided by the callers.
 */
#include "cmdtree/errors.h"

#include "base/text.h"

namespace cmdtree {

base::Error UnknownCommand(std::string_view word, std::string_view path,
                           std::string_view suggestions) {
  return base::Error{"unknown command " + base::Quote(word) + " for " + base::Quote(path) +
                     std::string(suggestions)};
}

base::Error FlagNeedsArgument(std::string_view word) {
  return base::Error{"flag needs an argument: " + std::string(word)};
}

// `cluster` comes without its dash, which is put back here. For -vu, where v takes no value and u
// lacks one, the parser passes "u" and the text ends "in -u".
base::Error ShorthandNeedsArgument(char letter, std::string_view cluster) {
  return base::Error{"flag needs an argument: " + base::QuoteChar(letter) + " in -" +
                     std::string(cluster)};
}

base::Error UnknownFlag(std::string_view name) {
  return base::Error{"unknown flag: --" + std::string(name)};
}

base::Error UnknownShorthand(char letter, std::string_view cluster) {
  return base::Error{"unknown shorthand flag: " + base::QuoteChar(letter) + " in -" +
                     std::string(cluster)};
}

base::Error BadFlagSyntax(std::string_view word) {
  return base::Error{"bad flag syntax: " + std::string(word)};
}

base::Error InvalidArgument(const Flag& flag, std::string_view value, std::string_view reason) {
  std::string written;
  if (flag.shorthand != '\0') {
    // Starting from a std::string matters: a literal plus a char would be pointer arithmetic.
    // Gives "-u, --user".
    written = std::string("-") + flag.shorthand + ", --" + flag.name;
  } else {
    written = "--" + flag.name;
  }
  return base::Error{"invalid argument " + base::Quote(value) + " for " + base::Quote(written) +
                     " flag: " + std::string(reason)};
}

base::Error RequiredFlagsNotSet(std::span<const std::string> names) {
  // The separator closes one name's quotes and opens the next's.
  return base::Error{"required flag(s) \"" + base::Join(names, "\", \"") + "\" not set"};
}

base::Error TooFewArgs(size_t minimum, size_t received) {
  return base::Error{"requires at least " + std::to_string(minimum) + " arg(s), only received " +
                     std::to_string(received)};
}

}  // namespace cmdtree
