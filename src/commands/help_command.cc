/*
 * Answers the help command from one of three sources: a fixed list of example commands, the
 * scripting library's own tables, or the form schema that the catalogue holds for a connector. A
 * connector's settings are first sorted into required and optional ones, then each is printed with
 * its choices, its links to other settings and, for an array, its item fields. The sorted groups
 * hold pointers into the schema, not copies, so the schema must stay alive until the last line is
 * printed.
 */
#include "commands/help_command.h"

#include <cctype>
#include <utility>
#include <vector>

#include "catalog/client_cache.h"
#include "catalog/index_triple.h"
#include "core/console.h"
#include "core/help_registry.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/text.h"
#include "datasource/field_name_map.h"
#include "net/response.h"

namespace brontel::commands {
namespace {

std::string bold_blue(std::string_view text) { return sgr("1;34") + std::string(text) + sgr("0"); }

// The result is a view into `text` and must not outlive it. `characters` is a set, not a sequence:
// both ends lose characters until one outside the set turns up.
std::string_view trim(std::string_view text, std::string_view characters = " \t\n\r\f\v") {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// A missing field and a null both read as empty text, so callers can compare or join the result
// without a test of their own.
std::string text_field(const Json& description, std::string_view field) {
  const Json* value = net::find_path(description, {field});
  return value == nullptr || value->is_null() ? "" : to_py_str(*value);
}

void overview_line(LogLevel level, const std::string& format, const std::string& value) {
  logger().emit(level, {LogValue::of(format), LogValue::of(value)}, {}, true);
}

// The value named by a condition of the form "{{... OP value}}", without
// the closing braces and its quotes; none unless OP splits it in exactly two.
std::optional<std::string> condition_value(std::string_view condition, std::string_view op) {
  // Callers have already found `op` in the condition, so `at` is a real position. A second `op`
  // after it means a compound expression, which has no single value to show.
  const auto at = condition.find(op);
  if (condition.find(op, at + op.size()) != std::string_view::npos) return std::nullopt;
  // The braces close the expression, so they go before the quotes: 'uri'}} reads uri.
  std::string_view value = trim(trim(trim(condition.substr(at + op.size())), "}"));
  return std::string(trim(value, "'"));
}

using Setting = std::pair<std::string, const Json*>;

void print_enum(const std::string& name, const Json& values) {
  std::vector<std::string> shown;
  for (const Json& entry : values.as_array()) {
    const Json* value = net::find_path(entry, {"value"});
    if (value != nullptr && value->is_string() && !trim(value->get_string()).empty()) {
      shown.push_back(bold_blue(value->get_string()));
    }
  }
  // Only time zones are cut short: of 24, the first three are printed and then "...", while
  // exactly three are printed in full.
  if (name == "timezone" && shown.size() > 3) {
    shown.resize(3);
    shown.push_back(bold_blue("..."));
  }
  console_write("        Enum values: " + join(shown, ", ") + "\n");
}

void print_dependencies(const Json& reactions) {
  console_write("        Dependencies:\n");
  for (const Json& reaction : reactions.as_array()) {
    const Json* state = net::find_path(reaction, {"fulfill", "state"});
    if (!reaction.is_object() || state == nullptr) continue;
    const Json* visible = net::find_path(*state, {"visible"});
    if (visible == nullptr || !visible->is_string() || visible->get_string().empty()) continue;
    const auto value = read_condition(visible->get_string());
    if (!value) continue;
    std::vector<std::string> targets;
    // A target such as "*(host, port)" loses its outer star and brackets and becomes "host, port".
    // It is kept in a named string because `rest` is only a view into it.
    const std::string target_text(trim(text_field(reaction, "target"), "*()"));
    std::string_view rest = target_text;
    while (true) {
      const auto comma = rest.find(',');
      // Targets name settings by their wire names, as the keys do.
      targets.push_back(datasource::shown_field_name(trim(rest.substr(0, comma))));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    console_write("            When value is " + bold_blue(trim(*value, "'")) + ", requires: " +
                  bold_blue(join(targets, ", ")) + "\n");
  }
}

// "key: type" for every field of an array's item form, looking through
// the grouping ("void") entries.
void collect_item_fields(const Json& properties, std::vector<std::string>& out) {
  if (!properties.is_object()) return;
  for (const auto& [key, field] : properties.get_object()) {
    if (text_field(field, "type") == "void") {
      if (const Json* nested = net::find_path(field, {"properties"})) collect_item_fields(*nested, out);
    } else {
      out.push_back(std::string(key) + ": " + text_field(field, "type"));
    }
  }
}

// The entries directly under the items' properties are taken as wrappers, so their own keys are
// not printed and one without nested properties adds nothing. If an entry c1 holds a field `name`
// of type string, the line reads Array[name: string].
void print_array_items(const Json& description) {
  const Json* items = net::find_path(description, {"items", "properties"});
  if (items == nullptr || !items->is_object()) return;
  std::vector<std::string> fields;
  for (const auto& [key, item] : items->get_object()) {
    if (const Json* nested = net::find_path(item, {"properties"})) collect_item_fields(*nested, fields);
  }
  if (!fields.empty()) console_write("        Array[" + join(fields, ", ") + "]\n");
}

void print_setting(const std::string& key, const Json& description) {
  const std::string name = datasource::shown_field_name(key);
  const std::string api_key = datasource::shown_field_name(text_field(description, "apiServerKey"));
  overview_line(LogLevel::kInfo, "    {}: " + api_key + " (Type: " + text_field(description, "type") + ")", name);
  if (const Json* values = net::find_path(description, {"enum"}); values != nullptr && values->is_array()) {
    print_enum(name, *values);
  }
  // The two shapes are read in opposite directions. An array tells which other settings this one's
  // value calls for; an object with `fulfill` names the settings that this one depends on.
  const Json* reactions = net::find_path(description, {"x-reactions"});
  if (reactions != nullptr && reactions->is_array()) print_dependencies(*reactions);
  if (reactions != nullptr && reactions->is_object() && net::find_path(*reactions, {"fulfill"}) != nullptr) {
    if (const Json* dependencies = net::find_path(*reactions, {"dependencies"})) {
      std::vector<std::string> names;
      if (dependencies->is_array()) {
        for (const Json& dependency : dependencies->get_array()) names.push_back(to_py_str(dependency));
      }
      console_write("        Depends on: " + bold_blue(join(names, ", ")) + "\n");
    }
  }
  if (text_field(description, "type") == "array") print_array_items(description);
}

void print_group(const char* group, const std::vector<Setting>& settings) {
  if (settings.empty()) return;
  console_write(std::string(group) + " config:\n");
  for (const auto& [key, description] : settings) print_setting(key, *description);
}

}  // namespace

std::optional<std::string> read_condition(std::string_view condition) {
  // "!==" has to be looked for first because it contains "==": otherwise "{{$self.value!=='uri'}}"
  // would be read as an equality and give "uri" instead of "not uri".
  if (condition.find("!==") != std::string_view::npos) {
    auto value = condition_value(condition, "!==");
    if (!value) return std::nullopt;
    if (ascii_lower(*value) == "false") return "True";
    if (*value == "true") return "False";
    return "not " + *value;
  }
  // "===" goes before "==" because it contains it too. The other way round, "==='uri'" would be
  // split after two signs and leave a stray "=" in front of the value.
  for (std::string_view op : {"===", "=="}) {
    if (condition.find(op) == std::string_view::npos) continue;
    auto value = condition_value(condition, op);
    if (!value) return std::nullopt;
    const std::string compared = op == "==" ? ascii_lower(*value) : *value;
    if (compared == "true") return "True";
    if (compared == "false") return "False";
    return value;
  }
  if (condition.find("$deps[") != std::string_view::npos) {
    // Without a comparison, only the text before "?" is judged, so that a true or false in the
    // branches does not count. "{{[true].includes($deps[0]) ? 'visible' : 'hidden'}}" gives
    // "True".
    const std::string head = ascii_lower(std::string(trim(condition.substr(0, condition.find('?')))));
    if (head.find("true") != std::string::npos) return "True";
    if (head.find("false") != std::string::npos) return "False";
  }
  return std::nullopt;
}

// Entries are all filed before printing starts, so the required ones come out first wherever the
// form places them.
void print_connector_settings(const Json& properties) {
  std::vector<Setting> required, optional_settings;
  if (properties.is_object()) {
    for (const auto& [key, description] : properties.get_object()) {
      if (key == "OPTIONAL_FIELDS") {
        // Fields in this wrapper go to the optional group whatever `required` flag they carry, and
        // the wrapper itself is not printed as a setting.
        if (const Json* fields = net::find_path(description, {"properties"}); fields && fields->is_object()) {
          for (const auto& [field, field_description] : fields->get_object()) {
            optional_settings.emplace_back(std::string(field), &field_description);
          }
        }
        continue;
      }
      // Only a boolean true makes a setting required; a missing flag, a null or the text "true"
      // puts it in the optional group.
      const Json* is_required = net::find_path(description, {"required"});
      auto& group = is_required != nullptr && is_required->is_bool() && is_required->get_bool() ? required : optional_settings;
      group.emplace_back(std::string(key), &description);
    }
  }
  print_group("required", required);
  print_group("optional", optional_settings);
}

// The item numbers are written into the formats, so adding or removing a line means renumbering
// the rest of its section by hand.
void print_command_overview() {
  struct Line {
    LogLevel level;
    const char* format;
    std::string value;
  };
  const auto item = [](const char* format, const char* value) { return Line{LogLevel::kInfo, format, pad(value, 20)}; };
  const auto plain = [](const char* format, const char* value) { return Line{LogLevel::kInfo, format, value}; };
  const auto heading = [](const char* value) { return Line{LogLevel::kNotice, "{}", value}; };
  const std::vector<Line> lines = {
      heading("- show datasource/table"),
      item("    1. {}: show datasource list", "show dbs"),
      item("    2. {}: switch to datasource", "use $db_name"),
      item("    3. {}: after use $db_name, used to show tables", "show tables"),
      item("    4. {}: describe table schema", "desc $table_name"),
      item("    5. {}: peek some records from table", "peek $table_name"),
      heading("- jobs command"),
      item("    1. {}: show all jobs", "show jobs"),
      item("    2. {}: start a job", "start $job_name"),
      item("    3. {}: stop a job", "stop $job_name"),
      item("    4. {}: status a job", "status $job_name"),
      item("    5. {}: show metrics", "stats $job_name"),
      item("    6. {}: delete a job", "delete $job_name"),
      heading("- create a datasource"),
      plain("    1. {}",
            "x = DataSource('mysql', 'my-mysql').host('localhost').port(3306).username('root').password('<PASSWORD>')"),
      plain("    2. {}", "x.save()"),
      heading("- create a simple flow"),
      plain("    1. {}", "x = Flow('name')"),
      plain("    2. {}", "x.read_from($ds.$source_table)"),
      heading("- add nodes in a flow"),
      plain("    1. {}", "x = Flow('name')"),
      plain("    2. {}: x.filter('id > 2 and sex=male')", "filter records"),
      plain("    3. {}: x.filter_columns(['id', 'name'], 'keep')", "filter columns"),
      plain("    4. {}: x.rename_fields(dict: $old_name -> $new_name)", "rename fields"),
      plain("    5. {}: x.func($func), support js/python code", "add func"),
      heading("- create a lookup flow"),
      plain("    1. {}", "x = Flow('name')"),
      plain("    2. {}", "table = x.read_from($ds.$source_table)"),
      plain("    3. {}",
            "table.lookup($ds.$table1, path='user', type=dict, relation=[['user_id', 'user_id']], "
            "filter='user_id > 1', fields=['user_id', 'user_name'])"),
      heading("- store flow to database"),
      plain("    1. {}", "x = Flow('name')"),
      plain("    2. {}", "x.read_from($ds.$source_table)"),
      plain("    3. {}", "x.write_to($ds.$sink_table)"),
      plain("    4. {}", "x.start()"),
  };
  for (const Line& line : lines) overview_line(line.level, line.format, line.value);
}

void help(const std::string& argument) {
  if (argument.empty()) {
    print_command_overview();
    return;
  }
  // The scripting library's tables: the classes, or one class's methods
  // (what show_help('lib') tells users to type).
  const std::string_view words = trim(argument);
  // A bare "lib" is dealt with first, so text that gets as far as words[3] has at least four
  // characters. The blank required there leaves a word such as "library" to the connector lookup.
  if (words == "lib" || (words.rfind("lib", 0) == 0 && std::isspace(static_cast<unsigned char>(words[3])))) {
    const std::string_view name = trim(words.substr(3));
    help_registry().show_help(name.empty() ? "lib" : "lib " + std::string(name));
    return;
  }
  // Lower-casing makes "MySQL" and "mysql" find the same connector. `connector` stays in scope
  // while the settings are printed, since `properties` points into it; a name that is not found
  // prints nothing.
  const catalog::Record connector = catalog::client_cache().connectors()->find(ascii_lower(argument));
  if (!connector) return;
  const Json* properties = net::find_path(*connector, {"properties"});
  if (properties != nullptr) print_connector_settings(*properties);
}

}  // namespace brontel::commands
