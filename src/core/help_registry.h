#pragma once
// One-line descriptions, examples and results of the scripting interface's
// classes and methods, recorded when the interface loads; show_help prints
// them as tables.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brontel {

struct Help {
  std::string name;
  std::string desc;
  std::optional<std::string> args;
  std::optional<std::string> res;
};

class HelpRegistry {
 public:
  // A class; `members` are its own attribute names in definition order
  // (used when the description marks it as an enumeration).
  void register_class(const std::string& name, const std::string& desc,
                      const std::vector<std::string>& members = {},
                      std::optional<std::string> args = {}, std::optional<std::string> res = {});

  // A function or method; `qualified_name` is "Class.method" or "function".
  void register_function(const std::string& qualified_name, const std::string& name, const std::string& desc,
                         std::optional<std::string> args = {}, std::optional<std::string> res = {});

  void show_help(const std::string& topic) const;

  const std::vector<Help>& classes() const { return classes_; }
  const std::map<std::string, std::vector<Help>>& methods() const { return methods_; }
  const std::vector<std::pair<std::string, std::vector<Help>>>& commands() const { return commands_; }

 private:
  void show_table(const std::vector<Help>& entries) const;
  void show_commands() const;
  std::vector<Help>& commands_for(const std::string& context);

  std::vector<Help> classes_;
  std::map<std::string, std::vector<Help>> methods_;
  std::vector<std::pair<std::string, std::vector<Help>>> commands_;
};

HelpRegistry& help_registry();

}  // namespace brontel
