/*
 * Holds a UTF-8 decoder and encoder and the byte-wise helpers beside them. next_code_point reads
 * one character and moves the caller's position; utf8_length and pad repeat it until the text
 * ends. It consumes at least one byte even when the input is malformed, so those loops finish.
 * Searching and splitting work on bytes and decode nothing.
 */
#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace brontel {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Narrower ranges for the second byte of some sequences rule out overlong
// forms, UTF-16 surrogates and code points beyond U+10FFFF.
bool second_byte_allowed(unsigned char lead, unsigned char byte) {
  switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return is_continuation(byte);
  }
}

// Characters that take one column in a listing; all others take two.
bool is_narrow(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_': case '-': case '$': case '.': case ' ': case '#':
    case '(': case ')': case '\'': case ',': case '\\': case '/':
      return true;
    default:
      return false;
  }
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;

  std::size_t extra;
  char32_t code;
  // C0 and C1 could only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to BF are
  // continuation bytes; as leads, they each read as one replacement character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code = lead & 0x07;
  } else {
    return kReplacementCharacter;
  }

  for (std::size_t i = 0; i < extra; ++i) {
    if (pos >= text.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (i == 0 ? !second_byte_allowed(lead, byte) : !is_continuation(byte)) {
      // The offending byte is not consumed, as it may begin the next character: E2 82 41 reads as
      // U+FFFD, then "A".
      return kReplacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte & 0x3F);
    ++pos;
  }
  return code;
}

std::size_t utf8_length(std::string_view text) {
  if (is_ascii(text)) return text.size();
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

std::string pad(std::string_view text, int length) {
  long characters = 0;
  long wide = 0;
  for (std::size_t pos = 0; pos < text.size(); ++characters) {
    if (!is_narrow(next_code_point(text, pos))) ++wide;
  }
  std::string padded(text);
  if (characters >= length) return padded;
  // A wide character was counted once as a character and takes one more column here: two
  // characters, one of them wide, padded to 6 get 6 - 2 - 1 = 3 blanks. The result can be
  // negative, hence the test before the cast.
  const long blanks = length - characters - wide;
  if (blanks > 0) padded.append(static_cast<std::size_t>(blanks), ' ');
  return padded;
}

// Eight bytes at a time: it runs for every text of every record of a listing.
bool is_ascii(std::string_view text) {
  // Collects the bits of every byte, so one test of the high bits at the end answers for the whole
  // text, whatever the byte order.
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    // memcpy because the text need not be aligned for a 64-bit read.
    std::memcpy(&word, text.data() + at, sizeof word);
    seen |= word;
  }
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & 0x8080808080808080ULL) == 0;
}

std::string ascii_lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which bytes beyond ASCII have
  // where char is signed.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa".
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // Added even when empty: "a," split at "," gives "a" and "", and an empty text gives one empty
  // part.
  parts.emplace_back(text.substr(start));
  return parts;
}

// The lead byte marks the length and holds the top bits; each following byte holds six more.
// 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string concat(std::initializer_list<std::string_view> parts) {
  // Summing the sizes first lets the reserve cover every append.
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace brontel
