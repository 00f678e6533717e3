#pragma once
#include <string_view>

namespace brontel {

// str.isidentifier() of UTF-8 text: "_" or an XID_Start character, then
// XID_Continue characters. Keywords count as identifiers, as in Python;
// text that is not well-formed UTF-8 is none.
bool is_python_identifier(std::string_view text);

// The two character classes it is made of.
bool is_identifier_start(char32_t c);
bool is_identifier_continue(char32_t c);

}  // namespace brontel
