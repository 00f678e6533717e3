#pragma once
// An INI reader with the semantics users of Python's configparser know:
// "=" or ":" between key and value, ";" and "#" full-line comments, key names
// without regard to case, blanks around values dropped, indented lines
// continuing a value, a [DEFAULT] section, "%%" for "%" and "%(key)s"
// references; a lone "%" is an error when the value is read.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brontel {

struct IniError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Parses text; throws IniError (with the line number) for lines that are
  // neither a section, a setting, a comment nor a continuation.
  static IniFile parse(const std::string& text, const std::string& source_name);

  // Reads a file; a missing or unreadable file (a directory, say) reads as empty.
  static IniFile read(const std::string& path);

  // The interpolated value of a key (case-insensitive) in a section
  // (case-sensitive); nullopt when absent. Throws IniError for a bad "%".
  std::optional<std::string> get(const std::string& section, const std::string& key) const;

 private:
  using Section = std::vector<std::pair<std::string, std::string>>;  // lower-cased key, raw value
  const std::string* raw(const std::string& section, const std::string& key) const;
  std::string interpolate(const std::string& section, const std::string& key, const std::string& value,
                          int depth) const;

  std::string source_;
  std::map<std::string, Section> sections_;
};

}  // namespace brontel
