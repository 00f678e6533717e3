#pragma once
// The project file: a YAML document that names a project's flows, what
// each depends on and under which condition it starts.
//
//   project: {name, description, cron}
//   flows:   [{name, depends_on: [...], if: <condition>}]
//   config:  {exclude: [...]}
//
// A condition stands unquoted on its line ("if: !a.end"); the reader quotes
// it before parsing, so that a leading "!" is not read as a YAML tag.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json_text.h"

namespace brontel::project {

// A project that cannot be made, read or saved; ProjectError of scripts.
struct ProjectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FlowEntry {
  std::string name;
  std::vector<std::string> depends_on;
  std::optional<std::string> condition;
  bool operator==(const FlowEntry&) const = default;
};

struct ProjectFile {
  std::string name;
  std::string description;
  std::string cron;
  std::vector<FlowEntry> flows;
  std::vector<std::string> exclude;
  bool operator==(const ProjectFile&) const = default;

  // {"project": {...}, "flows": [...], "config": {"exclude": [...]}}
  JsonObject to_dict() const;
  // Block style, keys in the file's order.
  std::string to_yaml() const;
};

// Each "if:" followed by a blank or a tab gets the rest of its
// line in double quotes (unless it is quoted already).
std::string quote_conditions(const std::string& text);

// ProjectError naming the file and what is wrong with it.
ProjectFile parse_project_file(const std::string& text, const std::string& path);
ProjectFile read_project_file(const std::string& path);
void write_project_file(const std::string& path, const ProjectFile& file);

// Six fields separated by single blanks, each "*" or a number or range
// with at most one "," or "/" suffix and a number.
bool cron_is_valid(const std::string& cron);

}  // namespace brontel::project
