/*
 * Splits a line in one pass, building the current word from plain, escaped and quoted pieces until
 * an unquoted blank or the end of the line completes it. Pieces that touch join, so `a'b c'd` is
 * the single word `ab cd`.
 */
#include "core/shell_words.h"

#include <optional>

namespace brontel {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Inside double quotes a backslash escapes only these; before any other
// character it stays as it is.
bool escapable_in_double_quotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

}  // namespace

std::vector<std::string> split_shell_words(std::string_view line) {
  std::vector<std::string> words;
  // Empty while between words; a quoted empty text ('') is still a word.
  std::optional<std::string> word;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i++];
    if (is_blank(c)) {
      if (word) words.push_back(std::move(*word));
      word.reset();
      continue;
    }
    if (!word) word.emplace();
    if (c == '\\') {
      if (i == line.size()) throw UnfinishedWords("a backslash ends the line: it escapes nothing");
      // A backslash before a newline joins lines: both characters vanish.
      if (line[i] != '\n') word->push_back(line[i]);
      ++i;
    } else if (c == '\'') {
      // Nothing is an escape inside single quotes, so the next one closes the text, even after a
      // backslash.
      const auto end = line.find('\'', i);
      if (end == std::string_view::npos) throw UnfinishedWords("a single quote does not close");
      word->append(line.substr(i, end - i));
      i = end + 1;
    } else if (c == '"') {
      while (true) {
        if (i == line.size()) throw UnfinishedWords("a double quote does not close");
        const char inner = line[i++];
        if (inner == '"') break;
        // `"\$"` gives `$`, but `"\d"` keeps its backslash. A backslash that ends the line is
        // added as text, and the next turn throws for the open quote.
        if (inner == '\\' && i < line.size() && escapable_in_double_quotes(line[i])) {
          if (line[i] != '\n') word->push_back(line[i]);
          ++i;
        } else {
          word->push_back(inner);
        }
      }
    } else {
      word->push_back(c);
    }
  }
  if (word) words.push_back(std::move(*word));
  return words;
}

}  // namespace brontel
