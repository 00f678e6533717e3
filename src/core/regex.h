#pragma once
// PCRE2 behind a small interface close to Python's `re`.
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
  enum Flags : unsigned { kNone = 0, kIgnoreCase = 1, kDotAll = 2, kMultiLine = 4 };

  // Throws RegexError naming the pattern and the offset of the fault.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Python's re.match: anchored at the start of the subject, not at its end.
  // On a match returns group 0 and every capture group ("" when a group
  // did not take part).
  std::optional<std::vector<std::string>> match(std::string_view subject) const;
  // Python's re.search.
  std::optional<std::vector<std::string>> search(std::string_view subject) const;
  // Python's re.fullmatch.
  bool full_match(std::string_view subject) const;
  // Python's re.sub with a literal replacement.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brontel
