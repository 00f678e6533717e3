#pragma once
// PCRE2 behind a small interface close to Python's `re`. Patterns and
// subjects are UTF-8; \w, \d, \b and case folding follow Unicode as in
// Python; Python's \Z (end of text) is understood. Bytes that are not UTF-8
// in a subject never match anything, not even ".".
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brontel {

struct RegexError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Regex {
 public:
  // Group 0 (the whole match) and every capture group.
  using Groups = std::vector<std::string>;

  enum Flags : unsigned { kNone = 0, kIgnoreCase = 1, kDotAll = 2, kMultiLine = 4 };

  // The const members may run on several threads at once.
  // Throws RegexError naming the pattern and the offset of the fault.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Python's re.match: anchored at the start of the subject, not at its end.
  // On a match returns group 0 and every capture group ("" when a group
  // did not take part).
  std::optional<Groups> match(std::string_view subject) const;
  // Python's re.search.
  std::optional<Groups> search(std::string_view subject) const;
  // Python's re.fullmatch.
  bool full_match(std::string_view subject) const;
  // Python's re.sub with a literal replacement.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Python's re.sub with a function: each match gives way to what
  // `replacement` returns for its groups.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const Groups&)>& replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brontel
