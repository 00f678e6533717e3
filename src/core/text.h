#pragma once
// Small text helpers shared by every listing.
#include <cstddef>
#include <string>
#include <string_view>

namespace brontel {

// Number of Unicode characters (code points) in UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The text followed by blanks up to `length` columns; every character
// outside [A-Za-z0-9_-$. #()',\/] counts as two columns. Never cuts.
std::string pad(std::string_view text, int length);

}  // namespace brontel
