/*
 * Converts between a project's YAML text and the ProjectFile struct, and checks the form of cron
 * strings. Reading passes the file's bytes through quote_conditions, then yaml-cpp, then helpers
 * that turn nodes into fields. The helpers name only the key or flow at fault, and
 * parse_project_file puts the path in front. Writing assembles the text by hand, because a
 * condition has to stand bare on its line.
 */
#include "project/project_file.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace brontel::project {
namespace {

// One scalar as YAML writes it: plain when that reads back the same, else quoted.
std::string scalar(const std::string& text) {
  // The emitter picks the quoting, so a name like "a: b" cannot be taken for a map inside the
  // hand-written lines.
  YAML::Emitter out;
  out << text;
  return out.c_str();
}

// An empty list needs the explicit [], since a bare key reads back as null. Items stand at the
// key's own indent, which YAML allows for a list under a map key.
void write_list(std::ostringstream& out, const std::string& indent, const std::string& key,
                const std::vector<std::string>& items) {
  out << indent << key << ":";
  if (items.empty()) {
    out << " []\n";
    return;
  }
  out << "\n";
  for (const std::string& item : items) out << indent << "- " << scalar(item) << "\n";
}

// A missing or null node gives empty text; a map or list makes yaml-cpp throw, which
// parse_project_file reports.
std::string text_of(const YAML::Node& node) { return node && !node.IsNull() ? node.as<std::string>() : ""; }

std::vector<std::string> texts_of(const YAML::Node& node, const std::string& what) {
  std::vector<std::string> out;
  if (!node || node.IsNull()) return out;
  // A lone scalar counts as a list of one, so "depends_on: a.end" equals "depends_on: [a.end]".
  if (node.IsScalar()) return {node.as<std::string>()};
  if (!node.IsSequence()) throw ProjectError(what + " must be a list");
  for (const YAML::Node& item : node) out.push_back(text_of(item));
  return out;
}

FlowEntry entry_of(const YAML::Node& node, std::size_t index) {
  const std::string where = "flow entry " + std::to_string(index + 1);
  if (!node.IsMap()) throw ProjectError(where + " must be a map with a name");
  FlowEntry entry;
  // Tested before text_of, which would turn a missing name into empty text without complaint.
  if (!node["name"] || node["name"].IsNull()) throw ProjectError(where + " has no name");
  entry.name = text_of(node["name"]);
  entry.depends_on = texts_of(node["depends_on"], "depends_on of flow " + entry.name);
  const YAML::Node condition = node["if"];
  if (condition && !condition.IsNull()) {
    if (!condition.IsScalar()) throw ProjectError("the condition of flow " + entry.name + " must be one line of text");
    // A blank condition ("if: " and nothing after it) is no condition.
    if (const std::string text = condition.as<std::string>(); text.find_first_not_of(" \t") != std::string::npos) {
      entry.condition = text;
    }
  }
  return entry;
}

}  // namespace

JsonObject ProjectFile::to_dict() const {
  JsonArray entries;
  for (const FlowEntry& flow : flows) {
    JsonObject entry{{"name", flow.name}, {"depends_on", JsonArray(flow.depends_on.begin(), flow.depends_on.end())}};
    if (flow.condition) entry["if"] = *flow.condition;
    entries.push_back(std::move(entry));
  }
  return JsonObject{{"project", JsonObject{{"name", name}, {"description", description}, {"cron", cron}}},
                    {"flows", std::move(entries)},
                    {"config", JsonObject{{"exclude", JsonArray(exclude.begin(), exclude.end())}}}};
}

std::string ProjectFile::to_yaml() const {
  std::ostringstream out;
  out << "project:\n  name: " << scalar(name) << "\n  description: " << scalar(description)
      << "\n  cron: " << scalar(cron) << "\n";
  out << "flows:" << (flows.empty() ? " []" : "") << "\n";
  for (const FlowEntry& flow : flows) {
    out << "- name: " << scalar(flow.name) << "\n";
    write_list(out, "  ", "depends_on", flow.depends_on);
    // Unquoted on its line: the reader quotes it again.
    if (flow.condition) out << "  if: " << *flow.condition << "\n";
  }
  out << "config:\n";
  write_list(out, "  ", "exclude", exclude);
  return out.str();
}

// Copies the text and rewrites only the matches: "if: !a.end" becomes "if: "!a.end"". Group 1 is
// "if:" with its blank or tab, group 2 the rest of the line.
std::string quote_conditions(const std::string& text) {
  // A blank or a tab: a line break after "if:" starts the next line, which
  // must not be quoted with it.
  static const std::regex condition_line(R"((if:[ \t])([^\r\n]*))");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), condition_line), end; it != end; ++it) {
    const std::smatch& match = *it;
    out.append(last, match[0].first);
    const std::string rest = match[2].str();
    // An empty rest counts as unquoted and becomes "", which entry_of then takes as no condition.
    const bool quoted = !rest.empty() && (rest.front() == '"' || rest.front() == '\'');
    out += match[1].str() + (quoted ? rest : "\"" + rest + "\"");
    last = match[0].second;
  }
  out.append(last, text.cend());
  return out;
}

ProjectFile parse_project_file(const std::string& text, const std::string& path) {
  YAML::Node document;
  try {
    document = YAML::Load(quote_conditions(text));
  } catch (const YAML::Exception& error) {
    throw ProjectError("Project file " + path + " is not valid YAML: " + error.what());
  }
  try {
    // An empty file loads as a null node and so gets this message too.
    if (!document.IsMap() || !document["project"] || !document["project"].IsMap()) {
      throw ProjectError("it has no \"project\" map");
    }
    const YAML::Node head = document["project"];
    ProjectFile file;
    for (const auto& [key, field] : {std::pair{"name", &file.name}, std::pair{"description", &file.description},
                                     std::pair{"cron", &file.cron}}) {
      // The key must exist, but its value may be empty: "cron:" alone gives empty text.
      if (!head[key]) throw ProjectError(std::string("its \"project\" map lacks \"") + key + "\"");
      *field = text_of(head[key]);
    }
    const YAML::Node flows = document["flows"];
    if (flows && !flows.IsNull()) {
      if (!flows.IsSequence()) throw ProjectError("\"flows\" must be a list");
      for (std::size_t i = 0; i < flows.size(); ++i) file.flows.push_back(entry_of(flows[i], i));
    }
    const YAML::Node config = document["config"];
    if (config && config.IsMap()) file.exclude = texts_of(config["exclude"], "config → exclude");
    return file;
  } catch (const ProjectError& error) {
    throw ProjectError("Project file " + path + ": " + error.what());
  } catch (const YAML::Exception& error) {
    throw ProjectError("Project file " + path + ": " + error.what());
  }
}

ProjectFile read_project_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProjectError("Project file " + path + " cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_project_file(text.str(), path);
}

void write_project_file(const std::string& path, const ProjectFile& file) {
  // Built before the file is opened: opening truncates it, so an exception here leaves the old
  // content in place.
  const std::string text = file.to_yaml();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the last bytes, so the test below also sees a write that fails only then.
  out.close();
  if (!out) throw ProjectError("Project file " + path + " cannot be written");
}

bool cron_is_valid(const std::string& cron) {
  static const std::string field = R"((\*|\d+(-\d+)?([,/]\d+)?))";
  static const std::regex schedule("(" + field + " ){5}" + field);
  return std::regex_match(cron, schedule);
}

}  // namespace brontel::project
