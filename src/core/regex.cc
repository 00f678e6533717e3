/*
 * Runs Python-style regular expressions on PCRE2: the constructor translates the pattern, compiles
 * it once and keeps the result in Impl. Matching, searching and replacing go through Impl::find
 * and differ in the offset and options they hand it. Each find allocates its own match data, so
 * concurrent calls share only the compiled code, which PCRE2 does not change while matching.
 * Failures to compile or match leave as RegexError with PCRE2's message.
 */
#include "core/regex.h"

// Must stand before pcre2.h: it makes the unsuffixed pcre2 names mean the 8-bit library, whose
// code units are bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/text.h"

namespace brontel {

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

// Python's \Z (end of text only) is PCRE2's \z; PCRE2's own \Z would also
// stop before a final newline.
std::string to_pcre2_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    out += pattern[i];
    if (pattern[i] != '\\' || i + 1 == pattern.size()) continue;
    // The escaped character is consumed together with its backslash, so in `\\Z` the second
    // backslash cannot start an escape: that pattern stays as it is, while `a\Z` becomes `a\z`.
    ++i;
    out += pattern[i] == 'Z' ? 'z' : pattern[i];
  }
  return out;
}

std::uint32_t compile_options(unsigned flags) {
  // UCP gives \w, \d and \b their Unicode meaning; MATCH_INVALID_UTF lets a subject with malformed
  // bytes be searched instead of failing with an error.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & Regex::kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & Regex::kDotAll) options |= PCRE2_DOTALL;
  if (flags & Regex::kMultiLine) options |= PCRE2_MULTILINE;
  return options;
}

struct Found {
  std::size_t start;
  std::size_t end;
  Regex::Groups groups;
};

// Offset of the character after the one at `offset`.
std::size_t next_character(std::string_view text, std::size_t offset) {
  // Moving beyond the end, too, is what lets the loop in replace_all finish.
  if (offset >= text.size()) return offset + 1;
  next_code_point(text, offset);
  return offset;
}

}  // namespace

struct Regex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;

  ~Impl() { pcre2_code_free(code); }

  std::optional<Found> find(std::string_view subject, std::size_t offset, std::uint32_t options) const {
    // Sized from the pattern, so there is an offset pair for every group and rc is never 0,
    // PCRE2's sign of too little room.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                               options, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw RegexError("matching '" + pattern + "' failed: " + pcre2_message(rc));

    std::uint32_t capture_count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Found found{ovector[0], ovector[1], {}};
    for (std::uint32_t group = 0; group <= capture_count; ++group) {
      const PCRE2_SIZE begin = ovector[2 * group];
      // rc is one more than the highest group that took part; a skipped group below that is
      // PCRE2_UNSET. With `(a)|(b)`, "a" gives rc 2, so group 2 is left empty; "b" gives rc 3 with
      // group 1 unset.
      const bool took_part = static_cast<int>(group) < rc && begin != PCRE2_UNSET;
      found.groups.emplace_back(took_part ? subject.substr(begin, ovector[2 * group + 1] - begin) : "");
    }
    return found;
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  impl_->pattern = pattern;
  const std::string translated = to_pcre2_syntax(pattern);
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) throw std::bad_alloc();
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);  // "." and "$" as in Python

  int error = 0;
  PCRE2_SIZE error_offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                              compile_options(flags), &error, &error_offset, context.get());
  if (!impl_->code) {
    // The translation swaps single bytes and keeps the length, so PCRE2's byte offset also fits
    // the original pattern; the message counts it in characters.
    const std::size_t position = utf8_length(pattern.substr(0, std::min(error_offset, pattern.size())));
    throw RegexError("invalid regular expression '" + impl_->pattern + "' at position " +
                     std::to_string(position) + ": " + pcre2_message(error));
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Groups> Regex::match(std::string_view subject) const {
  auto found = impl_->find(subject, 0, PCRE2_ANCHORED);
  if (!found) return std::nullopt;
  return std::move(found->groups);
}

std::optional<Regex::Groups> Regex::search(std::string_view subject) const {
  auto found = impl_->find(subject, 0, 0);
  if (!found) return std::nullopt;
  return std::move(found->groups);
}

bool Regex::full_match(std::string_view subject) const {
  // The end anchor takes part in the matching, so `a|ab` accepts "ab" by trying its second branch;
  // checking the end of an ordinary match would see only "a".
  return impl_->find(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED).has_value();
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [replacement](const Groups&) { return std::string(replacement); });
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Groups&)>& replacement) const {
  std::string out;
  std::size_t copied = 0;
  std::size_t offset = 0;
  // After an empty match, first look for a non-empty one at the same place,
  // then move one character on: Python replaces both, as in sub("x*", "-", "ax").
  bool after_empty = false;
  // An offset equal to the size is still tried, for an empty match at the end. In the example,
  // matches at 0 (empty), 1 to 2 ("x") and 2 (empty) give "-a--".
  while (offset <= subject.size()) {
    const auto found = impl_->find(subject, offset, after_empty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0);
    if (!found) {
      if (!after_empty) break;
      after_empty = false;
      // The character passed over is not lost: `copied` stays behind, and the next append brings
      // it along.
      offset = next_character(subject, offset);
      continue;
    }
    out.append(subject.substr(copied, found->start - copied));
    out += replacement(found->groups);
    copied = offset = found->end;
    after_empty = found->start == found->end;
  }
  out.append(subject.substr(copied));
  return out;
}

}  // namespace brontel
