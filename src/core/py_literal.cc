/*
 * Writes JSON values as Python literals, and compares and tests them by Python's rules.
 * write_literal walks a value recursively, so its stack use grows with the nesting, and leaves
 * texts to py_str_repr, which logger values use too. py_equals handles numbers first, through
 * numbers_equal, because bools, integers and doubles compare across kinds; other values must be of
 * the same kind. No state is kept between calls.
 */
#include "core/py_literal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/code_point_ranges.h"
#include "core/text.h"

namespace brontel {

namespace {

constexpr CodePointRange kNonPrintable[] = {
#include "core/unicode_nonprintable.inc"
};

// str.isprintable() of one character.
bool is_printable(char32_t c) { return !in_ranges(kNonPrintable, c); }

void append_escape(std::string& out, char32_t c) {
  char buffer[16];
  if (c <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
  } else if (c <= 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
  }
  out += buffer;
}

void write_literal(std::string& out, const Json& value) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "None"; return;
    case boost::json::kind::bool_: out += value.get_bool() ? "True" : "False"; return;
    case boost::json::kind::int64: out += std::to_string(value.get_int64()); return;
    case boost::json::kind::uint64: out += std::to_string(value.get_uint64()); return;
    case boost::json::kind::double_: out += python_float_repr(value.get_double()); return;
    case boost::json::kind::string: out += py_str_repr(value.get_string()); return;
    case boost::json::kind::array: {
      out += '[';
      const char* separator = "";
      for (const Json& item : value.get_array()) {
        // exchange returns the old separator, empty for the first item, and leaves ", " for those
        // after it.
        out += std::exchange(separator, ", ");
        write_literal(out, item);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      const char* separator = "";
      for (const auto& member : value.get_object()) {
        out += std::exchange(separator, ", ");
        out += py_str_repr(member.key());
        out += ": ";
        write_literal(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string py_str_repr(std::string_view text) {
  // Python prefers single quotes; double quotes only spare escaping a single
  // quote in a text that holds no double quote.
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // The text it's becomes "it's", while a text with both kinds of quote gets single quotes around
  // it and \' inside.
  const char quote = has_single && !has_double ? '"' : '\'';

  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Moves `pos` past the character; `start` keeps where it began, so that its bytes can be
    // copied unchanged below.
    const char32_t c = next_code_point(text, pos);
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!is_printable(c)) {
      append_escape(out, c);
    } else if (c == kReplacementCharacter) {
      out += "\xEF\xBF\xBD";  // also stands for bytes that are not UTF-8
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += quote;
  return out;
}

std::string to_py_literal(const Json& value) {
  std::string out;
  write_literal(out, value);
  return out;
}

bool py_truthy(const Json& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return false;
    case boost::json::kind::bool_:
      return value.get_bool();
    case boost::json::kind::int64:
      return value.get_int64() != 0;
    case boost::json::kind::uint64:
      return value.get_uint64() != 0;
    case boost::json::kind::double_:
      // NaN differs from 0 and so counts as true, as in Python; -0.0 counts as false.
      return value.get_double() != 0;
    case boost::json::kind::string:
      return !value.get_string().empty();
    case boost::json::kind::array:
      return !value.get_array().empty();
    case boost::json::kind::object:
      return !value.get_object().empty();
  }
  return false;
}

namespace {

// Python's bool is an integer type, so True equals 1 and 1.0.
bool is_number(const Json& value) { return value.is_number() || value.is_bool(); }

// An integer as sign and magnitude, so that every int64 and uint64 compares exactly.
struct Integer {
  bool negative;
  std::uint64_t magnitude;
  bool operator==(const Integer&) const = default;
};

std::optional<Integer> integer_of(const Json& value) {
  if (value.is_bool()) return Integer{false, value.get_bool() ? 1U : 0U};
  if (value.is_uint64()) return Integer{false, value.get_uint64()};
  if (value.is_int64()) {
    const std::int64_t number = value.get_int64();
    const bool negative = number < 0;
    // Subtracting in unsigned arithmetic gives the lowest int64 its magnitude,
    // 9223372036854775808, where negating the signed number would overflow.
    return Integer{negative, negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number)};
  }
  return std::nullopt;
}

// A double equals an integer only when it holds that integer exactly.
bool double_equals_integer(double number, const Integer& integer) {
  // NaN fails the first test and infinity the second. The bound is 2 to the 64th, the first value
  // too large for the cast below.
  if (std::trunc(number) != number || std::fabs(number) >= 18446744073709551616.0) return false;
  const bool negative = number < 0;
  // Comparing as integers keeps 9007199254740993 apart from the double 9007199254740992.0, which
  // converting the integer to a double would make equal.
  const auto magnitude = static_cast<std::uint64_t>(std::fabs(number));
  return magnitude == 0 ? integer.magnitude == 0 : Integer{negative, magnitude} == integer;
}

bool numbers_equal(const Json& left, const Json& right) {
  const auto left_integer = integer_of(left);
  const auto right_integer = integer_of(right);
  if (left_integer && right_integer) {
    return left_integer->magnitude == 0 ? right_integer->magnitude == 0 : *left_integer == *right_integer;
  }
  // Both sides are numbers, so the one that is not an integer must hold a double.
  if (left_integer) return double_equals_integer(right.get_double(), *left_integer);
  if (right_integer) return double_equals_integer(left.get_double(), *right_integer);
  return left.get_double() == right.get_double();
}

}  // namespace

bool py_equals(const Json& left, const Json& right) {
  if (is_number(left) && is_number(right)) return numbers_equal(left, right);
  if (left.kind() != right.kind()) return false;
  if (left.is_array()) {
    const JsonArray& a = left.get_array();
    const JsonArray& b = right.get_array();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!py_equals(a[i], b[i])) return false;
    }
    return true;
  }
  if (left.is_object()) {
    const JsonObject& a = left.get_object();
    const JsonObject& b = right.get_object();
    // With equal sizes and unique keys, finding every member of `a` in `b` is enough; the order of
    // members does not matter.
    if (a.size() != b.size()) return false;
    for (const auto& member : a) {
      const Json* other = b.if_contains(member.key());
      if (other == nullptr || !py_equals(member.value(), *other)) return false;
    }
    return true;
  }
  // Nulls and strings are what is left here, since bools went with the numbers.
  return left == right;
}

std::string to_py_str(const Json& value) {
  // Only a text at the top goes without quotes: "a" gives a, but ["a"] gives ['a'].
  if (value.is_string()) return std::string(value.get_string());
  return to_py_literal(value);
}

}  // namespace brontel
