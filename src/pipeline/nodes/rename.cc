/*
 * Makes a field rename out of a generated JavaScript body, and gets the two names back from such a
 * body when a stored node is read. The same four text pieces serve both directions: rename_body
 * joins them around the names, and names_of tries possible splits and accepts one only if
 * rename_body reproduces the input. A change to the pieces therefore also changes which stored
 * scripts are recognised.
 */
#include "pipeline/nodes/rename.h"

#include <utility>

#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

constexpr std::string_view kBodyStart = "\n    record[\"";
constexpr std::string_view kAssigned = "\"] = record[\"";
constexpr std::string_view kDeleted = "\"];\n    delete(record[\"";
constexpr std::string_view kBodyEnd = "\"]);\n    return record;\n        ";

// The (ori, new) pair whose rename body is `body`; none when it is no such body.
std::optional<std::pair<std::string, std::string>> names_of(std::string_view body) {
  // The start piece ends with the quote that the end piece begins with, so a body could match both
  // while sharing that one character. The size test rejects it before the subtraction below could
  // wrap around.
  if (!body.starts_with(kBodyStart) || !body.ends_with(kBodyEnd) || body.size() < kBodyStart.size() + kBodyEnd.size()) {
    return std::nullopt;
  }
  const std::string_view middle = body.substr(kBodyStart.size(), body.size() - kBodyStart.size() - kBodyEnd.size());
  // middle is new, kAssigned, ori, kDeleted, ori: try each place kAssigned may stand.
  for (std::size_t at = middle.find(kAssigned); at != std::string_view::npos; at = middle.find(kAssigned, at + 1)) {
    const std::string_view rest = middle.substr(at + kAssigned.size());
    // What follows the assignment is ori, kDeleted, ori, so without kDeleted its length must be
    // even: for "ab" that leaves 4 characters, and half of it gives the length of ori.
    if (rest.size() < kDeleted.size() || (rest.size() - kDeleted.size()) % 2 != 0) continue;
    const std::string ori(rest.substr(0, (rest.size() - kDeleted.size()) / 2));
    std::string new_name(middle.substr(0, at));
    // The split went by lengths alone; regenerating the body proves that kDeleted stands in the
    // middle and that both copies of ori are equal.
    if (rename_body(ori, new_name) == body) return std::make_pair(ori, std::move(new_name));
  }
  return std::nullopt;
}

}  // namespace

std::string rename_body(const std::string& ori, const std::string& new_name) {
  std::string body(kBodyStart);
  body += new_name;
  body += kAssigned;
  body += ori;
  body += kDeleted;
  body += ori;
  body += kBodyEnd;
  return body;
}

// The base is initialised before the members, so rename_body reads both names before they are
// moved from.
Rename::Rename(std::string ori, std::string new_name)
    : Js(rename_body(ori, new_name), "", true, "js", "Rename"), ori_(std::move(ori)), new_name_(std::move(new_name)) {}

Rename::Rename(FromStored, JsonObject stored, std::string ori, std::string new_name)
    : Js(FromStored{}, std::move(stored)), ori_(std::move(ori)), new_name_(std::move(new_name)) {}

// A filled declareScript rules a Rename out, since the command entry carries only the two names
// and would drop it.
NodePtr Rename::recognise(const JsonObject& stored) {
  if (text_field(stored, "name") != "Rename" || !text_field(stored, "declareScript").empty()) return nullptr;
  const std::optional<std::string> body = without_js_header(text_field(stored, "script"));
  if (!body) return nullptr;
  auto names = names_of(*body);
  if (!names) return nullptr;
  return std::make_shared<Rename>(FromStored{}, stored, std::move(names->first), std::move(names->second));
}

std::optional<CommandEntry> Rename::command_entry() const {
  CommandEntry entry{"rename", {}};
  entry.add_value("ori", Json(ori_)).add_value("new", Json(new_name_));
  return entry;
}

// Having the Js methods on this row makes find_node_method report "Rename" as their owner, not
// "Js".
void register_rename_kind(NodeKindTable& table) {
  // Stored renames are JavaScript processors: the Js row rebuilds them.
  table.add(NodeKind{.class_name = "Rename",
                     .bases = {"Js"},
                     .help = "rename one field of every record",
                     .parameters = {{"ori", std::nullopt}, {"new", std::nullopt}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "Rename";
                       return std::make_shared<Rename>(text_argument(call, arguments, "ori"),
                                                       text_argument(call, arguments, "new"));
                     },
                     .methods = js_methods()});
}

}  // namespace brontel::pipeline
