/*
 * Finds the command that the words name by descending one level per command word, then reports an
 * unknown word at the root. Each level searches the remaining words afresh, because which words
 * are flag values depends on the flags known to the current command. A matched word is taken out
 * together with its entry in `origins`, so the two lists stay parallel. The flag words themselves
 * are left for the parser.
 */
#include "cmdtree/lookup.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "cmdtree/errors.h"

namespace cmdtree {
namespace {

constexpr size_t kSuggestionDistance = 2;

// The index of the first command word among `words`, as seen from `command`.
std::optional<size_t> FirstCommandWord(Command& command, const Words& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    const bool has_equals = word.find('=') != std::string::npos;
    bool takes_value = false;
    if (word.starts_with("--") && !has_equals) {
      const Flag* flag = FindFlag(command, std::string_view(word).substr(2));
      // An unknown flag is assumed to take a value, since it may belong to a command further down.
      // In "-u bob ruvo" this skips bob, and ruvo is found at index 2.
      takes_value = flag == nullptr || !flag->no_opt_default.has_value();
    } else if (word.size() == 2 && word[0] == '-' && !has_equals) {
      const Flag* flag = FindShorthand(command, word[1]);
      takes_value = flag == nullptr || !flag->no_opt_default.has_value();
    }
    if (takes_value) {
      // A flag with a value at the end of the words ends the search, whatever that value is.
      if (words.size() - i - 1 <= 1) return std::nullopt;
      // Skips the value; the loop's own step then moves to the word after it.
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') return i;
  }
  return std::nullopt;
}

Command* FindChild(Command& command, std::string_view word) {
  for (const auto& child : command.children) {
    if (child->Name() == word) return child.get();
    if (std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

// Levenshtein distance, or a number above `limit` as soon as the lengths alone exceed it, so a
// huge word costs nothing.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
  const size_t longer = std::max(a.size(), b.size());
  const size_t shorter = std::min(a.size(), b.size());
  // The distance is at least the difference in length: for "h" and "ruvo" that is 3, above a limit
  // of 2, so 3 is returned without building the row.
  if (longer - shorter > limit) return limit + 1;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Before it is overwritten, row[j] is the distance from the first i - 1 characters of `a` to
      // the first j of `b`; it is kept to serve as the next column's diagonal.
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

Found Lookup(Command& root, Words words) {
  std::vector<size_t> origins(words.size());
  for (size_t i = 0; i < origins.size(); ++i) origins[i] = i;
  Command* current = &root;
  current->called_as = std::string(current->Name());
  // Ends because each pass removes a word or breaks out.
  while (const std::optional<size_t> index = FirstCommandWord(*current, words)) {
    Command* child = FindChild(*current, words[*index]);
    if (child == nullptr) break;
    child->called_as = std::move(words[*index]);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*index));
    // For "ruvo -u bob" the origins go from 0, 1, 2 to 1, 2, so the words left can still be traced
    // to their places in the input.
    origins.erase(origins.begin() + static_cast<std::ptrdiff_t>(*index));
    current = child;
  }
  Found found{
      .command = current, .words = std::move(words), .origins = std::move(origins), .status = {}};
  // Below the root, or with a validator, leftover words stay in `words` as arguments and are no
  // error here. The search is repeated because the loop also ends when there is no command word at
  // all.
  if (current->parent == nullptr && !current->args_validator && !current->children.empty()) {
    if (const std::optional<size_t> index = FirstCommandWord(*current, found.words)) {
      const std::string& word = found.words[*index];
      found.status = UnknownCommand(word, current->Path(), Suggestions(*current, word));
    }
  }
  return found;
}

std::string Suggestions(const Command& command, std::string_view word) {
  const std::string typed = base::AsciiLower(word);
  std::string lines;
  for (const auto& child : command.children) {
    if (!child->IsAvailable()) continue;
    const std::string name = base::AsciiLower(child->Name());
    // The prefix test catches short beginnings that the distance rejects: "r" is 3 away from
    // "ruvo" but begins it. Aliases are not compared.
    if (EditDistance(typed, name, kSuggestionDistance) <= kSuggestionDistance ||
        name.starts_with(typed)) {
      lines += '\t';
      lines += child->Name();
      lines += '\n';
    }
  }
  if (lines.empty()) return "";
  return "\n\nDid you mean this?\n" + lines;
}

}  // namespace cmdtree
