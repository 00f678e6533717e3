#include "core/python_identifier.h"

#include "core/code_point_ranges.h"
#include "core/text.h"

namespace brontel {
namespace {

constexpr CodePointRange kIdentifierStart[] = {
#include "core/unicode_identifier_start.inc"
};

constexpr CodePointRange kIdentifierContinue[] = {
#include "core/unicode_identifier_continue.inc"
};

bool is_ascii_letter_or_underscore(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// ASCII, the common case of table and connection names, skips the tables.
bool is_identifier_start(char32_t c) {
  return c < 0x80 ? is_ascii_letter_or_underscore(c) : in_ranges(kIdentifierStart, c);
}

bool is_identifier_continue(char32_t c) {
  return c < 0x80 ? is_ascii_letter_or_underscore(c) || (c >= '0' && c <= '9') : in_ranges(kIdentifierContinue, c);
}

// Malformed UTF-8 reads as U+FFFD, which neither class holds.
bool is_python_identifier(std::string_view text) {
  std::size_t pos = 0;
  if (text.empty() || !is_identifier_start(next_code_point(text, pos))) return false;
  while (pos < text.size())
    if (!is_identifier_continue(next_code_point(text, pos))) return false;
  return true;
}

}  // namespace brontel
