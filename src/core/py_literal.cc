#include "core/py_literal.h"

#include <cstdio>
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
  const char quote = has_single && !has_double ? '"' : '\'';

  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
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

}  // namespace brontel
