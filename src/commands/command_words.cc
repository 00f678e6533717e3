/*
 * Turns the text typed after a shell command into words, and for operation lines into a type, a
 * signature and extra arguments. command_words reports unfinished input as a warning and returns
 * none, and unquoted_argument builds on it. parse_operation_line calls the splitter directly, so
 * there UnfinishedWords reaches the caller.
 */
#include "commands/command_words.h"

#include <charconv>

#include "catalog/resolver.h"
#include "core/logger.h"
#include "core/shell_words.h"
#include "core/text.h"

namespace brontel::commands {
namespace {

bool is_type_word(const std::string& word) {
  return word == "project" || catalog::find_object_type(word) != nullptr;
}

}  // namespace

Json named_value(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // One sign followed by digits is a number: "-5" gives -5, while "1.5" and "+-5" stay text.
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    std::int64_t number = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
    // A number beyond 64 bits stays text rather than turning into another number.
    if (error == std::errc() && end == text.data() + text.size()) return number;
  }
  const std::string folded = ascii_lower(std::string(text));
  if (folded == "true" || folded == "false") return folded == "true";
  return Json(text);
}

std::optional<OperationLine> parse_operation_line(std::string_view argument) {
  const std::vector<std::string> words = split_shell_words(argument);
  if (words.empty()) return std::nullopt;
  OperationLine line;
  std::size_t extra = 1;
  // A type word counts as a type only when another word follows: "project demo" is the project
  // demo, but "project" alone is a job of that name.
  if (words.size() >= 2 && is_type_word(words[0])) {
    line.type = words[0];
    line.signature = words[1];
    extra = 2;
  } else {
    line.type = "job";
    line.signature = words[0];
  }
  for (std::size_t i = extra; i < words.size(); ++i) {
    const std::string& word = words[i];
    const auto equals = word.find('=');
    if (equals == std::string::npos) {
      line.positional.push_back(word);
      continue;
    }
    // The value ends at a second equals sign: "a=b=c" gives a the value "b".
    const auto second = word.find('=', equals + 1);
    const std::string value = word.substr(equals + 1, second == std::string::npos ? std::string::npos
                                                                                   : second - equals - 1);
    line.named.emplace_back(word.substr(0, equals), named_value(value));
  }
  return line;
}

std::optional<std::vector<std::string>> command_words(std::string_view command, std::string_view argument) {
  try {
    return split_shell_words(argument);
  } catch (const UnfinishedWords& unfinished) {
    log_warn("{}: {}; nothing was run", std::string(command), std::string(unfinished.what()));
    return std::nullopt;
  }
}

std::optional<std::string> unquoted_argument(std::string_view command, std::string_view argument) {
  const auto words = command_words(command, argument);
  if (!words) return std::nullopt;
  std::string joined;
  // Words are joined by single spaces, so the result no longer shows where a quoted word began or
  // ended.
  for (const std::string& word : *words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

bool take_flag(std::string& words, std::string_view flag) {
  std::vector<std::string> kept;
  bool found = false;
  for (const std::string& word : split(words, " ")) {
    if (word == flag)
      found = true;
    else if (!word.empty())
      kept.push_back(word);
  }
  // Without the flag the text stays untouched, spacing included. When found, each occurrence is
  // dropped and the rest rejoined with single spaces.
  if (!found) return false;
  words.clear();
  for (const std::string& word : kept) words += (words.empty() ? "" : " ") + word;
  return true;
}

}  // namespace brontel::commands
