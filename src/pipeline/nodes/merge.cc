/*
 * Builds and edits the tree of tables merged into a main table, writes it as JSON and reads it
 * back. Script calls enter through make_entry, stored nodes through Merge::to_instance, which
 * fills entries recursively with adopt_fields. Edits go through changed(), which clears the
 * as_stored_ flag of the edited entry alone. When serialising as the head, Merge::to_dict asks the
 * whole tree for that flag and then either returns the stored document untouched or rewrites the
 * head form from the fields. The form of a child is built anew on each request.
 */
#include "pipeline/nodes/merge.h"

#include <algorithm>

#include "core/logger.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {
namespace {

// Written as the head's "type" and registered below as the type Merge rebuilds, so a written head
// is recognised when it is read back.
constexpr const char* kMergeType = "merge_table_processor";

// ---- stored entry objects: absent optional values read as their defaults

[[noreturn]] void wrong_stored(std::string_view key, std::string_view expected) {
  throw InvalidValue("Invalid node_dict, '" + std::string(key) + "' must be " + std::string(expected));
}

// Required means present, not non-null: a missing "isArray" throws KeyNotFound, while "isArray":
// null returns nullptr here and so reads as false in stored_flag.
const Json* stored_value(const JsonObject& stored, std::string_view key, bool required) {
  const Json* value = find_field(stored, key);
  if (value == nullptr && required) throw KeyNotFound(std::string(key));
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::string stored_text(const JsonObject& stored, std::string_view key, bool required) {
  const Json* value = stored_value(stored, key, required);
  if (value == nullptr) return "";
  if (!value->is_string()) wrong_stored(key, "a text");
  return std::string(value->get_string());
}

bool stored_flag(const JsonObject& stored, std::string_view key, bool required) {
  const Json* value = stored_value(stored, key, required);
  if (value == nullptr) return false;
  if (!value->is_bool()) wrong_stored(key, "a boolean");
  return value->get_bool();
}

// Points into `stored`, which must outlive the result. Absent and null both give nullptr, so
// callers skip their loop; any other value that is not a list throws.
const JsonArray* stored_list(const JsonObject& stored, std::string_view key) {
  const Json* value = stored_value(stored, key, false);
  if (value != nullptr && !value->is_array()) wrong_stored(key, "a list");
  return value == nullptr ? nullptr : &value->get_array();
}

std::vector<std::string> stored_texts(const JsonObject& stored, std::string_view key) {
  std::vector<std::string> texts;
  if (const JsonArray* list = stored_list(stored, key)) {
    for (const Json& item : *list) {
      // One item of another kind, null included, rejects the whole list; nothing is skipped or
      // converted.
      if (!item.is_string()) wrong_stored(key, "a list of texts");
      texts.emplace_back(item.get_string());
    }
  }
  return texts;
}

// Stored join keys are {"source", "target"} objects, read in that order.
Association stored_join_keys(const JsonObject& stored) {
  Association association;
  if (const JsonArray* list = stored_list(stored, "joinKeys")) {
    for (const Json& key : *list) {
      if (!key.is_object()) wrong_stored("joinKeys", "a list of {\"source\", \"target\"} objects");
      association.emplace_back(stored_text(key.get_object(), "source", true),
                               stored_text(key.get_object(), "target", true));
    }
  }
  return association;
}

// The first element of a head's "mergeProperties"; none when the list is
// absent, null or empty.
const JsonObject* head_properties(const JsonObject& node_dict) {
  // Only the first element is checked and used. Further elements may hold anything, since
  // write_head_form leaves them in place.
  const JsonArray* properties = stored_list(node_dict, "mergeProperties");
  if (properties == nullptr || properties->empty()) return nullptr;
  if (!properties->front().is_object()) wrong_stored("mergeProperties", "a list of objects");
  return &properties->front().get_object();
}

// The inverse of stored_join_keys: the pair ("id", "user_id") becomes {"source": "id", "target":
// "user_id"}. Swapping the two here would reverse the join for trees written and read again.
JsonArray join_keys_form(const Association& association) {
  JsonArray keys;
  for (const auto& [source, target] : association) keys.push_back(JsonObject{{"source", source}, {"target", target}});
  return keys;
}

JsonArray texts_form(const std::vector<std::string>& texts) { return JsonArray(texts.begin(), texts.end()); }

// ---- script arguments

// A list of (source, target) pairs: (the child's field, the parent's field).
Association association_argument(const std::string& call, const Arguments& arguments) {
  const auto is_pair = [](const Json& pair) {
    return pair.is_array() && pair.get_array().size() == 2 && std::ranges::all_of(pair.get_array(), &Json::is_string);
  };
  // The shape is checked before anything is unpacked, because the loop below takes elements 0 and
  // 1 as texts without looking. [["id", "id"]] passes and so does an empty list; ["id", "id"]
  // fails, its items being texts instead of pairs. Null is let through to list_argument.
  const Json& value = arguments.at("association");
  if (!value.is_null() && !(value.is_array() && std::ranges::all_of(value.get_array(), is_pair))) {
    throw WrongType(call + "() argument 'association' must be a list of (source, target) field pairs, like "
                    "[('id', 'id')]");
  }
  Association association;
  for (const Json& pair : list_argument(call, arguments, "association")) {
    association.emplace_back(pair.get_array()[0].get_string(), pair.get_array()[1].get_string());
  }
  return association;
}

std::vector<std::string> texts_argument(const std::string& call, const Arguments& arguments, std::string_view name) {
  std::vector<std::string> texts;
  for (const Json& item : list_argument(call, arguments, name)) {
    if (!item.is_string()) throw WrongType(call + "() argument '" + std::string(name) + "' must be a list of texts");
    texts.emplace_back(item.get_string());
  }
  return texts;
}

// One template serves both classes because their constructors take the same parameters in the same
// order; a parameter added to one must be added to the other and to entry_parameters. The id is
// not passed to the constructor but left to with_id_argument.
template <class Entry>
NodePtr make_entry(const std::string& call, const Arguments& arguments) {
  return with_id_argument(
      std::make_shared<Entry>(text_argument(call, arguments, "node_id"), text_argument(call, arguments, "table_name"),
                              association_argument(call, arguments), text_argument(call, arguments, "mergeType"),
                              text_argument(call, arguments, "targetPath"), flag_argument(arguments, "isArray"),
                              texts_argument(call, arguments, "arrayKeys"),
                              flag_argument(arguments, "join_value_change")),
      arguments);
}

// The names must match those make_entry reads. The defaults repeat the ones of the constructors in
// merge.h, so a change to either belongs in both, or script-built and C++-built entries would
// differ.
std::vector<Parameter> entry_parameters() {
  return {{"node_id", std::nullopt},
          {"table_name", std::nullopt},
          {"association", std::nullopt},
          {"mergeType", Json("updateOrInsert")},
          {"targetPath", Json("")},
          {"isArray", Json(false)},
          {"arrayKeys", Json(JsonArray())},
          {"join_value_change", Json(false)},
          id_parameter()};
}

}  // namespace

// ---- MergeNode

MergeNode::MergeNode(std::string node_id, std::string table_name, Association association, std::string merge_type,
                     std::string target_path, bool is_array, std::vector<std::string> array_keys,
                     bool join_value_change, std::optional<std::string> id)
    : node_id_(std::move(node_id)),
      table_name_(std::move(table_name)),
      association_(std::move(association)),
      merge_type_(std::move(merge_type)),
      target_path_(std::move(target_path)),
      is_array_(is_array),
      array_keys_(std::move(array_keys)),
      join_value_change_(join_value_change) {
  // The base class has already drawn a random id, which this replaces. It happens before the body
  // of Merge's constructor runs, so the head form written there carries the given id.
  if (id) set_id(std::move(*id));
}

// The entry fields keep their defaults until adopt_fields runs. With the flag set from the start,
// a stored node without properties also serialises as it came.
MergeNode::MergeNode(StoredRoot, JsonObject document) : Node(std::move(document)), as_stored_(true) {}

// The stored object is not handed to Node, whose constructor would take its "id" as the entry's
// own. That "id" names the graph node and goes to node_id_ in adopt_fields.
MergeNode::MergeNode(StoredChild, JsonObject stored_child)
    : stored_child_(std::move(stored_child)), as_stored_(true) {}

// Like the other setters, this marks the entry as changed even when the new value equals the old
// one. The mark stays for good, so a rebuilt root then writes its head form instead of answering
// the stored text.
void MergeNode::set_association(Association association) {
  association_ = std::move(association);
  changed();
}
void MergeNode::set_merge_type(std::string merge_type) {
  merge_type_ = std::move(merge_type);
  changed();
}
void MergeNode::set_target_path(std::string target_path) {
  target_path_ = std::move(target_path);
  changed();
}
void MergeNode::set_is_array(bool is_array) {
  is_array_ = is_array;
  changed();
}
void MergeNode::set_array_keys(std::vector<std::string> array_keys) {
  array_keys_ = std::move(array_keys);
  changed();
}
void MergeNode::set_join_value_change(bool join_value_change) {
  join_value_change_ = join_value_change;
  changed();
}

// Compares addresses, not ids or tables: two entries with equal fields are still different
// entries. add and update use it to keep the tree free of loops.
bool MergeNode::holds(const MergeNode* entry) const {
  return entry == this || std::ranges::any_of(children_, [&](const MergeNodePtr& child) { return child->holds(entry); });
}

void MergeNode::add(const NodePtr& node) {
  // The cast gives null for another kind of node and for a null pointer alike, so both are refused
  // here.
  const auto entry = std::dynamic_pointer_cast<MergeNode>(node);
  if (!entry) {
    log_file_warn("{}", "the node must be the instance of class MergeNode");
    return;
  }
  // The tree is walked recursively: an entry below itself would never end.
  if (entry->holds(this)) {
    log_file_warn("{}", "a merge node cannot be added below itself");
    return;
  }
  // weak_from_this needs this entry to be owned by a shared_ptr already; otherwise the link is
  // empty and the child looks like a root. A weak link also keeps father and child from owning
  // each other, which would leave both alive forever.
  entry->father_ = weak_from_this();
  if (std::ranges::find(children_, entry) == children_.end()) children_.push_back(entry);
  changed();
}

// The entry's own id, node_id_ and table_name_ stay; only the merge settings are taken over.
void MergeNode::update(const MergeNode& other) {
  merge_type_ = other.merge_type_;
  target_path_ = other.target_path_;
  association_ = other.association_;
  is_array_ = other.is_array_;
  array_keys_ = other.array_keys_;
  join_value_change_ = other.join_value_change_;
  changed();
  // A copy: `other` may be this entry, whose children grow below.
  const std::vector<MergeNodePtr> theirs = other.children_;
  for (const MergeNodePtr& child : theirs) {
    // Searches the growing list, so children appended earlier in this loop count too. With own
    // tables [A, B] and theirs [B, C], B is updated in place and C appended, giving [A, B, C].
    const auto same_table = std::ranges::find_if(
        children_, [&](const MergeNodePtr& own) { return own->table_name_ == child->table_name_; });
    if (same_table != children_.end()) {
      (*same_table)->update(*child);
    } else if (child->holds(this)) {
      log_file_warn("{}", "a merge node cannot be added below itself");
    } else {
      // The entry is shared, not copied: both trees hold it afterwards, and a later edit through
      // one shows in the other.
      children_.push_back(child);
    }
  }
}

// shared_from_this throws std::bad_weak_ptr when the matching entry is not owned by a shared_ptr,
// such as one on the stack. Among entries with the same node_id the first in depth-first order
// wins.
MergeNodePtr MergeNode::find_by_node_id(std::string_view node_id) {
  if (node_id_ == node_id) return shared_from_this();
  for (const MergeNodePtr& child : children_) {
    if (MergeNodePtr found = child->find_by_node_id(node_id)) return found;
  }
  return nullptr;
}

JsonArray MergeNode::children_forms() const {
  JsonArray forms;
  for (const MergeNodePtr& child : children_) forms.push_back(child->child_form());
  return forms;
}

// Starts from the stored object, which is empty for a built entry, and overwrites the known keys,
// so unknown ones remain. "id" receives node_id_, not the id() of the entry.
JsonObject MergeNode::child_form() const {
  JsonObject form = stored_child_;
  form["id"] = node_id_;
  form["isArray"] = is_array_;
  form["joinKeys"] = join_keys_form(association_);
  form["mergeType"] = merge_type_;
  form["targetPath"] = target_path_;
  form["arrayKeys"] = texts_form(array_keys_);
  form["children"] = children_forms();
  form["tableName"] = table_name_;
  form["enableUpdateJoinKeyValue"] = join_value_change_;
  return form;
}

// The root's association, target path and array keys are not written, unlike in child_form; such
// keys in a stored root object keep their stored values.
void MergeNode::write_properties(JsonObject& properties) const {
  properties["children"] = children_forms();
  properties["id"] = node_id_;
  properties["isArray"] = is_array_;
  properties["tableName"] = table_name_;
  properties["mergeType"] = "updateOrInsert";  // the main table's, whatever the root holds
  properties["enableUpdateJoinKeyValue"] = join_value_change_;
}

// A single edited or newly built entry at any depth makes the answer false, and the whole head is
// then rewritten.
bool MergeNode::tree_as_stored() const {
  return as_stored_ && std::ranges::all_of(children_, [](const MergeNodePtr& child) { return child->tree_as_stored(); });
}

// Uses new because std::make_shared cannot reach the protected constructor. The pointer must exist
// before adopt_fields runs, since that call links the children with weak_from_this.
MergeNodePtr MergeNode::rebuild_child(const JsonObject& stored) {
  const MergeNodePtr entry(new MergeNode(StoredChild{}, stored));
  entry->adopt_fields(stored);
  return entry;
}

// "id", "tableName", "mergeType" and "isArray" must be present; the rest fall back to empty or
// false. A throw part-way leaves the entry half filled, but the callers here drop it with the
// exception.
void MergeNode::adopt_fields(const JsonObject& stored) {
  node_id_ = stored_text(stored, "id", true);
  table_name_ = stored_text(stored, "tableName", true);
  association_ = stored_join_keys(stored);
  merge_type_ = stored_text(stored, "mergeType", true);
  target_path_ = stored_text(stored, "targetPath", false);
  is_array_ = stored_flag(stored, "isArray", true);
  array_keys_ = stored_texts(stored, "arrayKeys");
  join_value_change_ = stored_flag(stored, "enableUpdateJoinKeyValue", false);
  if (const JsonArray* children = stored_list(stored, "children")) {
    for (const Json& child : *children) {
      if (!child.is_object()) wrong_stored("children", "a list of objects");
      const MergeNodePtr entry = rebuild_child(child.get_object());
      // Linked by hand instead of through add, which would call changed() and make a freshly
      // rebuilt tree count as edited.
      entry->father_ = weak_from_this();
      children_.push_back(entry);
    }
  }
}

// ---- Merge

Merge::Merge(std::string node_id, std::string table_name, Association association, std::string merge_type,
             std::string target_path, bool is_array, std::vector<std::string> array_keys, bool join_value_change,
             std::optional<std::string> id)
    : MergeNode(std::move(node_id), std::move(table_name), std::move(association), std::move(merge_type),
                std::move(target_path), is_array, std::move(array_keys), join_value_change, std::move(id)) {
  // Fills the document at once, so document() and json_type() are usable before the first to_dict.
  write_head_form();
}

Merge::Merge(StoredRoot, JsonObject document) : MergeNode(StoredRoot{}, std::move(document)) {}

JsonObject& Merge::write_head_form() {
  JsonObject& head = document();
  head["type"] = kMergeType;
  head["processorThreadNum"] = 1;
  head["name"] = "主从合并";
  // The root's entry is the first element; a stored list keeps the others.
  Json& properties = head["mergeProperties"];
  // Guarantees an element for front() below: an absent, null or empty list, or a value that is no
  // list, becomes a list of one empty object.
  if (!properties.is_array() || properties.get_array().empty()) properties = JsonArray{JsonObject()};
  Json& first = properties.get_array().front();
  if (!first.is_object()) first = JsonObject();
  write_properties(first.get_object());
  head["id"] = id();
  head["elementType"] = "Node";
  head["mergeMode"] = "main_table_first";
  head["disable"] = false;
  head["isTransformed"] = false;
  head["catalog"] = "processor";
  head["attrs"] = JsonObject{{"position", JsonArray{0, 0}}};
  return head;
}

// is_head forces the head form even below a father. Once changed, or if built by a call, the tree
// is written again on each request, which picks up edits made to children since the last one.
Json Merge::to_dict(bool is_head) {
  if (!is_head && father()) return child_form();
  if (tree_as_stored()) return document();
  return write_head_form();
}

// Without is_head the result is a plain MergeNode, not a Merge. For the head, the root is owned by
// a shared_ptr before its fields are adopted, for the same reason as in rebuild_child.
MergeNodePtr Merge::to_instance(const JsonObject& node_dict, bool is_head) {
  if (!is_head) return rebuild_child(node_dict);
  const std::shared_ptr<Merge> root(new Merge(StoredRoot{}, node_dict));
  if (const JsonObject* properties = head_properties(node_dict)) root->adopt_fields(*properties);
  return root;
}

// ---- the kind rows

void register_merge_kind(NodeKindTable& table) {
  // Rebuilds no stored type by itself: child_form writes no "type", and stored children come back
  // through their root.
  table.add({.class_name = "MergeNode",
             .bases = {},
             .help = "an entry of a merge tree: a table merged into the main table",
             .parameters = entry_parameters(),
             .construct = [](const Arguments& arguments) { return make_entry<MergeNode>("MergeNode", arguments); },
             .methods = {},
             .rebuilds = {},
             .rebuild = {}});
  table.add({.class_name = "Merge",
             .bases = {"MergeNode"},
             .help = "the master-detail merge of lookup tables into the main table",
             .parameters = entry_parameters(),
             .construct = [](const Arguments& arguments) { return make_entry<Merge>("Merge", arguments); },
             .methods = {},
             .rebuilds = {kMergeType},
             .rebuild = [](const JsonObject& stored) -> NodePtr { return Merge::to_instance(stored, true); }});
}

}  // namespace brontel::pipeline
