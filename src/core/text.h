#pragma once
// Small text helpers shared by every listing.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace brontel {

// Number of Unicode characters (code points) in UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The text followed by blanks up to `length` columns; every character
// outside [A-Za-z0-9_-$. #()',\/] counts as two columns. Never cuts.
std::string pad(std::string_view text, int length);

// No byte of `text` is beyond ASCII.
bool is_ascii(std::string_view text);

// ASCII letters in lower case; every other byte as it is.
std::string ascii_lower(std::string text);
bool equals_ignoring_case(std::string_view a, std::string_view b);  // ASCII letters

// Without the leading and trailing ASCII white space; a view into `text`.
std::string_view trim(std::string_view text);

// Every `from` replaced by `to`, left to right (`from` not empty).
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The parts one after another, in one allocation.
std::string concat(std::initializer_list<std::string_view> parts);

// Python's text.split(separator) for a separator that is not empty.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// The character written in UTF-8 at `pos` (before the end of `text`);
// moves `pos` past it. A byte sequence that is not well-formed UTF-8 reads
// as U+FFFD, one per maximal ill-formed part, as Python's
// bytes.decode("utf-8", "replace") reads it.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace brontel
