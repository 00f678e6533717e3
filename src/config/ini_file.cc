/*
 * Turns INI text into sections of raw key and value pairs, and expands "%" references when a value
 * is asked for. parse() works line by line and stops at the first line it cannot accept, while a
 * bad reference stays unnoticed until get() reaches it. get() finds the raw text through raw(),
 * which tries the section and then DEFAULT, and hands it to the recursive interpolate().
 */
#include "config/ini_file.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/py_literal.h"
#include "core/text.h"

namespace brontel {
namespace {

// get() starts at depth 0, so a chain of 10 references still resolves and an eleventh throws; this
// is what stops two keys that refer to each other.
constexpr int kMaxInterpolationDepth = 10;

// The first byte of `line` that is not part of well-formed UTF-8; none when all are.
std::optional<std::size_t> first_invalid_byte(std::string_view line) {
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t start = pos;
    // A genuine U+FFFD in the text decodes to the same value as a malformed byte, so its three
    // encoded bytes are compared to tell the two apart.
    if (next_code_point(line, pos) == kReplacementCharacter && line.substr(start, 3) != kEncodedReplacement)
      return start;
  }
  return std::nullopt;
}

std::string hex_byte(char byte) {
  static const char* const kDigits = "0123456789abcdef";
  // The unsigned cast keeps bytes above 0x7F from turning into negative indexes; 0xE9 splits into
  // 14 and 9, giving "0xe9".
  const auto value = static_cast<unsigned char>(byte);
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

bool is_comment(const std::string& stripped) {
  return !stripped.empty() && (stripped[0] == ';' || stripped[0] == '#');
}

}  // namespace

IniFile IniFile::parse(const std::string& text, const std::string& source_name) {
  IniFile file;
  file.source_ = source_name;
  std::istringstream lines(text);
  std::string line;
  std::string section;
  bool in_section = false;
  std::string* last_value = nullptr;  // the value an indented line continues
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const auto bad = first_invalid_byte(line)) {
      throw IniError("not UTF-8 text (" + source_name + ", line " + std::to_string(number) + "): byte " +
                     hex_byte(line[*bad]) + " at column " + std::to_string(*bad + 1));
    }
    const std::string stripped(trim(line));
    // Tested before the continuation rule: an indented comment is not added to a value, and blank
    // or comment lines leave last_value set, so a later indented line still continues it.
    if (stripped.empty() || is_comment(stripped)) {
      continue;
    }
    const bool indented = std::isspace(static_cast<unsigned char>(line[0])) != 0;
    if (indented && last_value) {
      *last_value += "\n" + stripped;
      continue;
    }
    const auto where = source_name + ", line " + std::to_string(number);
    if (stripped.front() == '[' && stripped.back() == ']') {
      section = stripped.substr(1, stripped.size() - 2);
      if (file.sections_.count(section))
        throw IniError("section " + py_str_repr(section) + " already exists (" + where + ")");
      // Registers the section even if no setting follows, so that get() accepts it and can fall
      // back to DEFAULT.
      file.sections_[section];
      in_section = true;
      // An indented line right after a header is thus read as a setting, not joined to the
      // previous section's last value.
      last_value = nullptr;
      continue;
    }
    if (!in_section) throw IniError("file contains no section headers (" + where + "): " + py_str_repr(stripped));
    // Whichever delimiter comes first splits the line: "server = host:80" gives the key "server"
    // and the value "host:80".
    const auto delimiter = stripped.find_first_of("=:");
    if (delimiter == std::string::npos || delimiter == 0)
      throw IniError("cannot read setting (" + where + "): " + py_str_repr(stripped));
    const std::string key = ascii_lower(std::string(trim(stripped.substr(0, delimiter))));
    auto& entries = file.sections_[section];
    for (const auto& entry : entries)
      if (entry.first == key) throw IniError("option " + py_str_repr(key) + " in section " + py_str_repr(section) + " already exists (" + where + ")");
    entries.emplace_back(key, std::string(trim(stripped.substr(delimiter + 1))));
    // Growing the vector may move its entries, so the pointer is taken afresh after each
    // insertion.
    last_value = &entries.back().second;
  }
  return file;
}

IniFile IniFile::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in && (text << in.rdbuf())) return parse(text.str(), path);
  IniFile empty;
  empty.source_ = path;
  return empty;
}

const std::string* IniFile::raw(const std::string& section, const std::string& key) const {
  const std::string wanted = ascii_lower(key);
  for (const auto& name : {section, std::string("DEFAULT")}) {
    auto found = sections_.find(name);
    if (found == sections_.end()) continue;
    for (const auto& entry : found->second)
      if (entry.first == wanted) return &entry.second;
  }
  return nullptr;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  // A section missing from the file yields nullopt even if DEFAULT holds the key.
  if (!sections_.count(section)) return std::nullopt;
  const std::string* value = raw(section, key);
  if (!value) return std::nullopt;
  return interpolate(section, key, *value, 0);
}

std::string IniFile::interpolate(const std::string& section, const std::string& key, const std::string& value,
                                 int depth) const {
  if (depth > kMaxInterpolationDepth)
    throw IniError("value of '" + key + "' in section '" + section + "' of " + source_ + " refers to itself");
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    const char next = i + 1 < value.size() ? value[i + 1] : '\0';
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next == '(') {
      const auto close = value.find(")s", i);
      if (close == std::string::npos)
        throw IniError("bad interpolation of '" + key + "' in section '" + section + "' of " + source_ + ": '" +
                       value.substr(i) + "'");
      // With host set to "h", "%(host)s:80" has i at 0 and close at 6, so the name is the 4
      // characters from index 2. Setting i to 7, the "s", lets the loop go on at ":80", and the
      // result is "h:80".
      const std::string name = value.substr(i + 2, close - i - 2);
      // The lookup starts from the section asked for, so a reference inside a DEFAULT value picks
      // up that section's own setting first.
      const std::string* referenced = raw(section, name);
      if (!referenced)
        throw IniError("value of '" + key + "' in section '" + section + "' of " + source_ +
                       " refers to a missing key '" + name + "'");
      out += interpolate(section, name, *referenced, depth + 1);
      i = close + 1;
    } else {
      throw IniError("'%' must be followed by '%' or '(' in the value of '" + key + "' in section '" + section +
                     "' of " + source_ + ", found: '" + value.substr(i) + "'");
    }
  }
  return out;
}

}  // namespace brontel
