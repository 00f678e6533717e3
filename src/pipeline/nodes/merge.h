#pragma once
// The merge tree: how looked-up tables join a main table (a master-detail
// merge). Each entry names the graph node whose records it contributes and
// where they land in the main record; the root, a `Merge`, is also the one
// merge processor node of the task graph and serialises the whole tree
// (the head form), every entry below it as a child form.
//
// Join keys: an association pair is always (source, target), that is
// (the child's field, the parent's field), and serialises as
// {"source": first, "target": second}. Entries rebuilt from stored JSON
// hold their pairs in the same order as entries built by the flow builder.
//
// Entries are shared: make them with std::make_shared (children are held
// as shared pointers, the father as a weak one; find_by_node_id hands out
// shared pointers). add, update and the setters count as changes of a
// rebuilt tree (see Merge).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "pipeline/nodes/node.h"

namespace brontel::pipeline {

// (source, target) = (child field, parent field).
using JoinPair = std::pair<std::string, std::string>;
using Association = std::vector<JoinPair>;

class MergeNode;
using MergeNodePtr = std::shared_ptr<MergeNode>;

class MergeNode : public Node, public std::enable_shared_from_this<MergeNode> {
 public:
  // `id`: the entry's own id (a fresh one when none is given).
  MergeNode(std::string node_id, std::string table_name, Association association,
            std::string merge_type = "updateOrInsert", std::string target_path = "", bool is_array = false,
            std::vector<std::string> array_keys = {}, bool join_value_change = false,
            std::optional<std::string> id = std::nullopt);

  std::string class_name() const override { return "MergeNode"; }
  // A Merge is a MergeNode too.
  bool is_a(const std::string& name) const override { return name == class_name() || name == "MergeNode"; }
  // Every entry is of the graph's merge class.
  bool is_merge() const override { return true; }

  // The id of the graph node whose records this entry contributes (the main
  // table's node for the root), and that node's table.
  const std::string& node_id() const { return node_id_; }
  const std::string& table_name() const { return table_name_; }
  const Association& association() const { return association_; }
  const std::string& merge_type() const { return merge_type_; }
  const std::string& target_path() const { return target_path_; }
  bool is_array() const { return is_array_; }
  const std::vector<std::string>& array_keys() const { return array_keys_; }
  // Serialised as enableUpdateJoinKeyValue.
  bool join_value_change() const { return join_value_change_; }
  // Null for the root (or when the father is gone).
  MergeNodePtr father() const { return father_.lock(); }
  // In insertion order.
  const std::vector<MergeNodePtr>& children() const { return children_; }

  void set_association(Association association);
  void set_merge_type(std::string merge_type);
  void set_target_path(std::string target_path);
  void set_is_array(bool is_array);
  void set_array_keys(std::vector<std::string> array_keys);
  void set_join_value_change(bool join_value_change);

  // Attaches a merge tree entry as a child: its father becomes this entry;
  // it is appended unless it already is one of the children. Anything else
  // (or an entry that holds this one, which would close a loop) is refused
  // with a log-file warning, and nothing changes.
  void add(const NodePtr& node);
  // Takes over the other entry's merge type, target path, association, array
  // flag, array keys and join-value flag; then each of its children updates
  // the first own child of the same table (recursively), or is appended
  // when there is none (its father stays as it was).
  void update(const MergeNode& other);
  // Depth first in child order, this entry included; null when none matches.
  MergeNodePtr find_by_node_id(std::string_view node_id);

  // The child form, built on demand (for a rebuilt entry written over the
  // stored child object); a child entry keeps no document of its own.
  Json to_dict() override { return child_form(); }

 protected:
  struct StoredRoot {};
  struct StoredChild {};
  // A rebuilt root: the stored node becomes the document (its "id" the
  // node's id).
  MergeNode(StoredRoot, JsonObject document);
  // A rebuilt child: an id of its own; the stored object is kept.
  MergeNode(StoredChild, JsonObject stored_child);

  static MergeNodePtr rebuild_child(const JsonObject& stored);
  // Reads the entry fields from a stored entry object (the first element of
  // a head's "mergeProperties", or a child object) and rebuilds the stored
  // children below this entry.
  void adopt_fields(const JsonObject& stored);

  JsonObject child_form() const;
  // The root's object of "mergeProperties", written over `properties`.
  void write_properties(JsonObject& properties) const;
  // Whether this entry and every entry below it are still as stored.
  bool tree_as_stored() const;

 private:
  JsonArray children_forms() const;
  // Whether `entry` is this entry or lies below it.
  bool holds(const MergeNode* entry) const;
  void changed() { as_stored_ = false; }

  std::string node_id_;
  std::string table_name_;
  Association association_;
  std::string merge_type_ = "updateOrInsert";
  std::string target_path_;
  bool is_array_ = false;
  std::vector<std::string> array_keys_;
  bool join_value_change_ = false;
  std::weak_ptr<MergeNode> father_;
  std::vector<MergeNodePtr> children_;
  // A rebuilt child's stored object: its child form is written over it, so
  // keys this client does not know survive.
  JsonObject stored_child_;
  // True from a rebuild until the entry itself changes: built entries have
  // nothing stored to answer.
  bool as_stored_ = false;
};

// The root of a merge tree and the merge processor node of the task graph.
// Its document is the head form; a root rebuilt from stored JSON answers
// the stored document as it is until its tree changes, and after that the
// head form written over the stored keys (key order and unknown keys kept).
class Merge : public MergeNode {
 public:
  Merge(std::string node_id, std::string table_name, Association association,
        std::string merge_type = "updateOrInsert", std::string target_path = "", bool is_array = false,
        std::vector<std::string> array_keys = {}, bool join_value_change = false,
        std::optional<std::string> id = std::nullopt);

  std::string class_name() const override { return "Merge"; }

  // The head form when the entry has no father or `is_head` is set, else
  // the child form.
  Json to_dict() override { return to_dict(false); }
  Json to_dict(bool is_head);

  // Rebuilds a stored merge tree with no call to the server. The head
  // (`is_head`): a Merge that adopts the stored node, its entry fields from
  // the first element of "mergeProperties" (a node without properties is
  // adopted as it is, with no children); below the head: a MergeNode from a
  // child object. Children keep their stored "id" as node_id. KeyNotFound
  // for a missing required key ("tableName", "mergeType", "isArray", ...),
  // InvalidValue for a value of the wrong kind.
  static MergeNodePtr to_instance(const JsonObject& node_dict, bool is_head = true);

 private:
  Merge(StoredRoot, JsonObject document);
  JsonObject& write_head_form();
};

}  // namespace brontel::pipeline
