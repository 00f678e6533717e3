// The processing stages between read_from and write_to: each makes one
// processor node through the table of node kinds and adds it with
// add_stage_node.
#include <fstream>
#include <sstream>

#include "core/console.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "flow/pipeline.h"
#include "flow/shell_lines.h"

namespace brontel::flow {
namespace {

using pipeline::field_or;
using pipeline::find_field;
using pipeline::text_field;

using pipeline::call_node_method;
using pipeline::make_node;

// The model type of an add_fields type word.
std::string model_type(const Json& word) {
  // Names match exactly, case included: "Long" gives ZibNumber, while "long", an unknown word or a
  // value that is not a string falls through to ZibString.
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"String", "ZibString"}, {"Date", "ZibDate"},     {"DateTime", "ZibDateTime"}, {"Double", "ZibNumber"},
      {"Float", "ZibNumber"},  {"BigDecimal", "ZibNumber"}, {"Long", "ZibNumber"},  {"Map", "ZibMap"},
      {"Array", "ZibArray"}};
  if (word.is_string()) {
    for (const auto& [name, type] : kTypes) {
      if (word.get_string() == name) return std::string(type);
    }
  }
  return "ZibString";
}

// `pk` (one name or a list) declared as the record's keys.
std::string with_keys(std::string declare_script, const Json& pk) {
  if (pk.is_null()) return declare_script;
  // Closes the caller's last statement so that the key declarations start on their own line. With
  // the script "x" and keys ["id", "sku"], the result is "x;" followed by one setPk line for id
  // and one for sku.
  if (!declare_script.empty() && !declare_script.ends_with(";")) declare_script += ";\n";
  const auto declare = [&](const Json& name) {
    declare_script += "ZibModelDeclare.setPk(zibTable, '" + to_py_str(name) + "');\n";
  };
  if (pk.is_array()) {
    for (const Json& name : pk.get_array()) declare(name);
  } else {
    declare(pk);
  }
  return declare_script;
}

// Binary mode keeps the file's bytes as they are, line endings included. A file that cannot be
// opened throws InvalidValue, so no stage is made from an empty script.
std::string read_script_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InvalidValue("cannot read the script file " + py_str_repr(path) + ": no such readable file");
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

// True means the caller must return without adding its stage. Callers ask before they make a node,
// so a refused stage leaves the node list, graph and command list as they were.
bool Pipeline::refused_in_migrate(const char* refusal) const {
  if (dag_->job_type != "migrate") return false;
  log_file_warn("{}", refusal);
  return true;
}

// Every processor stage but the union goes through here. The edge is drawn while stage_ still
// names the preceding stage, so it has to come before rebase() takes up the new node. A null
// shell_line adds the stage without printing anything.
void Pipeline::add_stage_node(const NodePtr& node, const char* shell_line) {
  lines_.push_back(node);
  dag_->add_edge(stage_, node);
  if (shell_line != nullptr) say_in_shell(false, shell_line);
  record(*node);
  rebase(node);
}

void Pipeline::filter(const std::string& query, const std::string& filter_type, const std::string& name) {
  if (refused_in_migrate("migrate job not support filter processor")) return;
  add_stage_node(make_node("Filter", {{"f", query}, {"filter_type", filter_type}, {"name", name}}),
                 "Flow updated: filter added");
}

void Pipeline::row_filter(const std::string& expression, const std::string& row_filter_type) {
  add_stage_node(make_node("RowFilter", {{"expression", expression}, {"row_filter_type", row_filter_type}}));
}

void Pipeline::exclude_type(const Json& type_name) {
  add_stage_node(make_node("TypeFilterNode", {{"ts", type_name}}), "Flow updated: type filter added");
}

void Pipeline::rename_fields(const Json& config, const std::string& name) {
  add_stage_node(make_node("FieldRename", {{"config", config}, {"name", name}}),
                 "Flow updated: fields rename node added");
}

// The node is completed before it joins the graph: first the conversions, then a "get" with the
// first source's connection and the given table. Both checks throw ahead of add_stage_node, so a
// bad pair or a missing source leaves the pipeline unchanged. A `converts` that is not a list adds
// no conversions.
void Pipeline::type_adjust(const Json& converts, const std::string& table, const std::string& name) {
  const NodePtr node = make_node("TypeAdjust", {{"name", name}});
  if (converts.is_array()) {
    for (const Json& pair : converts.get_array()) {
      if (!pair.is_array() || pair.get_array().size() != 2) {
        throw InvalidValue("type_adjust takes converts as (field, type) pairs, not " + to_py_literal(pair));
      }
      call_node_method(*node, "convert", {{"field", pair.get_array()[0]}, {"field_type", pair.get_array()[1]}});
    }
  }
  if (sources_.empty()) throw InvalidValue("source node not found");
  call_node_method(*node, "get", {{"pre_connection_id", sources_.front()->connection_id()}, {"pre_table_name", table}});
  add_stage_node(node);
}

void Pipeline::filter_columns(const Json& fields, const std::string& filter_type, const std::string& name) {
  if (refused_in_migrate("migrate job not support filterColumn processor")) return;
  add_stage_node(make_node("ColumnFilter", {{"f", fields}, {"filter_type", filter_type}, {"name", name}}),
                 "Flow updated: column filter added");
}

void Pipeline::value_map(const std::string& field, const std::string& value) {
  add_stage_node(make_node("ValueMap", {{"field", field}, {"value", value}}));
}

void Pipeline::rename(const std::string& ori, const std::string& new_name) {
  if (refused_in_migrate("migrate job not support rename processor")) return;
  add_stage_node(make_node("Rename", {{"ori", ori}, {"new", new_name}}));
}

void Pipeline::rename_table(const std::string& prefix, const std::string& suffix, const Json& config) {
  // The tables of the last connection node read: a processor stage in
  // between has no table names of its own.
  Json tables = JsonArray();
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (const auto* source = dynamic_cast<const Source*>(line->get())) {
      // The node is given a list in either case: a single table "orders" becomes ["orders"], and a
      // list is passed on as it is. If no source is found, the list stays empty.
      tables = source->table().is_string() ? Json(JsonArray{source->table()}) : source->table();
      break;
    }
  }
  add_stage_node(make_node("RenameTable",
                           {{"prefix", prefix}, {"suffix", suffix}, {"tables", tables}, {"config", config}}));
}

void Pipeline::adjust_time(const Json& add_hours, const Json& data_types, const std::string& name) {
  add_stage_node(make_node("TimeAdjust", {{"addHours", add_hours}, {"t", data_types}, {"name", name}}));
}

void Pipeline::add_time_field(const std::string& field) {
  add_stage_node(make_node("TimeAdd", {{"field", field}}));
}

void Pipeline::js(std::string script, std::string declare_script, const std::string& language,
                  const std::string& name, const Json& pk) {
  declare_script = with_keys(std::move(declare_script), pk);
  // Comes before the file is read, so a migrate job gets the warning even when the script file
  // does not exist.
  if (refused_in_migrate("migrate job not support js processor")) return;
  // A script ending in ".js" is taken as a path and replaced by the file's content, so inline code
  // must not end in those characters.
  if (script.ends_with(".js")) script = read_script_file(script);
  add_stage_node(make_node("Js", {{"script", script},
                                  {"declareScript", declare_script},
                                  {"language", language},
                                  {"name", name}}),
                 "Flow updated: custom function added");
}

void Pipeline::py_function(const std::string& code, std::string declare_script, const Json& pk) {
  declare_script = with_keys(std::move(declare_script), pk);
  if (refused_in_migrate("migrate job not support js processor")) return;
  // Written directly and not through say_in_shell, so the code is shown outside the interactive
  // shell too.
  console_write(code + "\n");
  add_stage_node(make_node("Py", {{"script", code}, {"declareScript", declare_script}}),
                 "Flow updated: custom function added");
}

// Turns the entries into two scripts and leaves the rest to js(), including the migrate refusal.
// ["total", "Double", "record.a * 2"] declares total as ZibNumber and adds "record['total'] =
// record.a * 2;". A malformed entry throws before any stage is added.
void Pipeline::add_fields(const Json& fields) {
  std::string declare_script;
  std::string script;
  if (fields.is_array()) {
    for (const Json& field : fields.get_array()) {
      const JsonArray* entry = field.is_array() ? &field.get_array() : nullptr;
      if (entry == nullptr || entry->size() < 2 || entry->size() > 3) {
        throw InvalidValue("add_fields takes [name, type] or [name, type, expression] entries, not " +
                           to_py_literal(field));
      }
      const std::string field_name = to_py_str((*entry)[0]);
      declare_script +=
          "ZibModelDeclare.addField(zibTable, '" + field_name + "', '" + model_type((*entry)[1]) + "');\n";
      // Without an expression, or with a null one, the field is declared but no value is assigned
      // to it.
      if (entry->size() == 3 && !(*entry)[2].is_null()) {
        script += "record['" + field_name + "'] = " + to_py_str((*entry)[2]) + ";\n";
      }
    }
  }
  // Added even when there are no assignments. It also means the text never ends in ".js", so js()
  // does not take it for a path.
  script += "return record;";
  js(script, declare_script, "js", "JS", nullptr);
}

void Pipeline::flat_unwind(const Json& path, const std::string& index_name, const std::string& array_elem,
                           const std::string& joiner, bool keep_null) {
  if (refused_in_migrate("migrate job not support js processor")) return;
  std::string upper = array_elem;
  // toupper is undefined for negative values, which a plain char can hold, hence the step through
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  add_stage_node(make_node("Unwind", {{"name", "flat_unwind"},
                                      {"path", path},
                                      {"index_name", index_name},
                                      {"mode", "FLATTEN"},
                                      {"array_elem", upper},
                                      {"joiner", joiner},
                                      {"keep_null", keep_null}}));
}

// Shares the Unwind node kind with flat_unwind, but fixes array_elem and joiner, which the caller
// cannot choose in this mode.
void Pipeline::embedded_unwind(const Json& path, const std::string& index_name, bool keep_null) {
  if (refused_in_migrate("migrate job not support js processor")) return;
  add_stage_node(make_node("Unwind", {{"name", "embedded_unwind"},
                                      {"path", path},
                                      {"index_name", index_name},
                                      {"mode", "EMBEDDED"},
                                      {"array_elem", "BASIC"},
                                      {"joiner", "_"},
                                      {"keep_null", keep_null}}));
}

// Joins the current stage to a union node and, when `other` is a further source, joins that one
// too. With stage A and another source B, the graph gains A to union and B to union, and the union
// is the stage that follows.
void Pipeline::union_with(const std::optional<Endpoint>& other, const std::string& name) {
  // A union node passed in replaces the remembered one. Otherwise the remembered node is reused,
  // and one is made only if there is none, so `name` has an effect only then.
  if (other && other->kind == Endpoint::Kind::kNode && other->node && other->node->is_a("UnionNode")) {
    union_node_ = other->node;
  } else if (!union_node_) {
    union_node_ = make_node("UnionNode", {{"name", name}});
  }
  const NodePtr node = union_node_;
  if (other && !(other->kind == Endpoint::Kind::kNode && other->node && other->node->is_a("UnionNode"))) {
    // The current stage joins the union, then the second source does.
    const std::shared_ptr<Source> source = make_source(*other);
    // Passing the union itself takes the branch that adopts it, so these inner calls go no deeper.
    // read_from sits between them because each call links whatever stage is current at that
    // moment.
    union_with(Endpoint{Endpoint::Kind::kNode, {}, node}, name);
    read_from(Endpoint{Endpoint::Kind::kNode, {}, source});
    union_with(Endpoint{Endpoint::Kind::kNode, {}, node}, name);
    return;
  }
  // One union node however many sources join it: listed and recorded once
  // for each source linked into it, as a rebuilt flow lists it.
  if (stage_ && stage_->id() != node->id()) {
    // Reached only when the stage is some other node: repeating the call on the union itself must
    // not draw an edge from the node to itself.
    dag_->add_edge(stage_, node);
    record(*node);
  }
  if (std::find(lines_.begin(), lines_.end(), node) == lines_.end()) lines_.push_back(node);
  rebase(node);
}

}  // namespace brontel::flow
