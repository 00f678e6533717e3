// Lookup and merge: child pipelines that read other tables meet the main
// pipeline in one merge node, whose tree says where each lands.
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/run_mode.h"
#include "core/script_errors.h"
#include "core/uuid.h"
#include "datasource/table_fields.h"
#include "flow/pipeline.h"

namespace brontel::flow {
namespace {

using pipeline::field_or;
using pipeline::find_field;
using pipeline::text_field;

// Text of both the InvalidValue thrown for a bad pair or relation and the log-file warning merge()
// gives.
constexpr const char* kAssociationError = "association error, it can be like this: [('id', 'id')]";

std::string table_of(const Source& source) { return to_py_str(source.table()); }

// The pairs of an association, each checked to be a pair.
const JsonArray& association_pairs(const Json& association) {
  // Callers have already checked that `association` is an array. An entry such as ['id'] or ['a',
  // 'b', 'c'] throws InvalidValue before any pair is used.
  for (const Json& pair : association.get_array()) {
    if (!pair.is_array() || pair.get_array().size() != 2) throw InvalidValue(kAssociationError);
  }
  return association.get_array();
}

// A relation given to lookup() names the parent's field first, while parent_entry_by_association()
// reads it second: [('customer_id', 'id')] becomes [('id', 'customer_id')].
JsonArray reversed_pairs(const JsonArray& pairs) {
  JsonArray reversed;
  for (const Json& pair : pairs) {
    const JsonArray& ends = pair.get_array();
    reversed.push_back(JsonArray{ends[1], ends[0]});
  }
  return reversed;
}

}  // namespace

PipelinePtr Pipeline::lookup_child(const std::string& key) const {
  const auto found = lookup_cache_.find(key);
  return found == lookup_cache_.end() ? nullptr : found->second;
}

void Pipeline::lookup(const Endpoint& source, const std::string& path, const std::string& type, const Json& array_keys,
                      const std::optional<Json>& relation, const std::optional<std::string>& query,
                      const std::function<void(Pipeline&)>& apply_keywords) {
  const std::shared_ptr<Source> node = make_source(source, false);
  // The same table, path and type share one child: "users", "user" and "object" give
  // "users_user_object". A repeated call works on that child instead of building a second one.
  const std::string key = table_of(*node) + "_" + path + "_" + type;
  merge_node_children_.push_back(node);
  PipelinePtr child = lookup_child(key);
  if (!child) {
    child = std::make_shared<Pipeline>(Kind::kPipeline, uuid4(), dag_->job_type);
    child->guard_ = guard_;
    // The source must be in place before the keywords run, since it sets the child's current
    // stage. read_from throws for a refused source, so the child enters the caches only once it
    // has been read.
    child->read_from(Endpoint{Endpoint::Kind::kNode, {}, node}, {}, query, std::nullopt, true);
    lookup_cache_[key] = child;
    // merge() finds the parent of a nested path here: a lookup at "user.address" asks for "user".
    // A later child at the same path replaces the earlier one.
    lookup_path_cache_[path] = child;
  }
  // Must precede the merge, because entry_for() takes the child's last line as the node of the
  // entry. A reused child gets these stages on top of those it already has.
  if (apply_keywords) apply_keywords(*child);
  JsonArray association;
  if (relation && !relation->is_null()) {
    if (!relation->is_array()) throw InvalidValue(kAssociationError);
    association = reversed_pairs(association_pairs(*relation));
  }
  if (type == "object") {
    merge(child, Json(association), "updateWrite", path, false, JsonArray());
  } else if (type == "array") {
    // Missing or empty array keys are replaced by the source's primary key; a table without one
    // leaves the list empty.
    Json keys = array_keys;
    if (!keys.is_array() || keys.get_array().empty()) {
      JsonArray primary;
      for (const std::string& field : node->primary_key().value_or(std::vector<std::string>())) {
        primary.emplace_back(field);
      }
      keys = std::move(primary);
    }
    merge(child, Json(association), "updateIntoArray", path, true, keys);
  }
  if (in_interactive_shell()) log_info("Flow updated: new table {} added as child table", table_of(*node));
  // A new child whose merge was refused has no entry, so no command is recorded for it. The chain
  // skips the child's first line, its source, because `node` already stands for it.
  if (child->merge_node_) {
    std::vector<NodePtr> chain(child->lines_.begin() + 1, child->lines_.end());
    command_.push_back(lookup_entry(*child->merge_node_, *node, chain));
  }
}

// Checks its input, places the child's entry in the merge tree, then wires the graph. Refusals and
// the check of the pairs come before the first change, so a false return or a bad pair leaves both
// pipelines as they were.
bool Pipeline::merge(const PipelinePtr& child, const std::optional<Json>& association, const std::string& merge_type,
                     const std::string& target_path, bool is_array, const Json& array_keys) {
  if (!child) {
    log_file_warn("{}", "pipeline must be the instance of class Pipeline");
    return false;
  }
  if (association && !association->is_null() && !association->is_array()) {
    log_file_warn("{}", kAssociationError);
    return false;
  }
  if (dag_->job_type == "migrate") {
    log_file_warn("{}", "migrate job not support merge");
    return false;
  }
  const JsonArray pairs = association && association->is_array() ? association_pairs(*association) : JsonArray();
  // The first merge makes the root entry from this pipeline's own last line and source, without an
  // association; later merges reuse it.
  if (!merge_node_) merge_node_ = entry_for(*this, JsonArray(), merge_type, target_path, false, JsonArray());
  std::shared_ptr<Merge> entry = entry_for(*child, Json(pairs), merge_type, target_path, is_array, array_keys);
  if (!child->merge_node_) {
    child->merge_node_ = entry;
  } else {
    // Updated in place rather than replaced, since a parent's tree may already hold this object
    // and the child may have entries of its own below it.
    child->merge_node_->update(*entry);
  }
  const std::shared_ptr<Merge> placed = child->merge_node_;
  // An entry the parent already holds for this table and path (merged
  // before, or rebuilt from the stored task) is updated, not added twice.
  const auto place_under = [&](const pipeline::MergeNodePtr& parent) {
    for (const auto& present : parent->children()) {
      if (present != placed && present->table_name() == placed->table_name() &&
          present->target_path() == placed->target_path()) {
        present->update(*placed);
        return;
      }
    }
    parent->add(placed);
  };
  if (!target_path.empty()) {
    // Only the last dot splits the path: "user.address.geo" belongs under "user.address". When no
    // lookup was cached at that path, or it has no merge entry yet, the child goes under this
    // pipeline's root.
    const std::size_t dot = target_path.rfind('.');
    Pipeline* parent = this;
    if (dot != std::string::npos) {
      const auto cached = lookup_path_cache_.find(target_path.substr(0, dot));
      if (cached != lookup_path_cache_.end() && cached->second->merge_node_) parent = cached->second.get();
    }
    place_under(parent->merge_node_);
    // Remembered for recursive_update_parent(). shared_from_this() needs this pipeline to be held
    // by a shared_ptr, as create() and lookup() make it.
    parent_cache_[child.get()] = parent == this ? shared_from_this() : lookup_path_cache_[target_path.substr(0, dot)];
  } else if (!pairs.empty()) {
    std::shared_ptr<MergeNode> parent_entry = parent_entry_by_association(pairs);
    place_under(parent_entry ? parent_entry : pipeline::MergeNodePtr(merge_node_));
  } else {
    place_under(merge_node_);
    parent_cache_[child.get()] = shared_from_this();
  }
  wire_child(child, merge_node_);
  // Moved only after wire_child() has linked the old stage to the root. Going through rebase()
  // instead would clear the lookup caches that later nested lookups depend on.
  stage_ = merge_node_;
  return true;
}

// The entry names the owner's last line and last source, as empty strings when it has none. The
// join value change flag comes from this pipeline, not the owner, so it has to be enabled before
// the merge.
std::shared_ptr<Merge> Pipeline::entry_for(const Pipeline& owner, const Json& association,
                                           const std::string& merge_type, const std::string& target_path,
                                           bool is_array, const Json& array_keys) const {
  const std::string node_id = owner.lines_.empty() ? std::string() : owner.lines_.back()->id();
  const std::string table = owner.sources_.empty() ? std::string() : table_of(*owner.sources_.back());
  pipeline::Association pairs;
  if (association.is_array()) {
    for (const Json& pair : association.get_array()) {
      pairs.emplace_back(to_py_str(pair.get_array()[0]), to_py_str(pair.get_array()[1]));
    }
  }
  std::vector<std::string> keys;
  if (array_keys.is_array()) {
    for (const Json& key : array_keys.get_array()) keys.push_back(to_py_str(key));
  }
  return std::make_shared<Merge>(node_id, table, std::move(pairs), merge_type, target_path, is_array, std::move(keys),
                                 join_value_change_);
}

// Picks the parent when no target path is given: for [('id', 'customer_id')] it looks for a source
// with a field customer_id and returns that source's entry. The type map nests dotted names, so
// only top-level fields match. On nullptr the caller uses the root.
std::shared_ptr<MergeNode> Pipeline::parent_entry_by_association(const JsonArray& pairs) const {
  for (const Json& pair : pairs) {
    const std::string parent_field = to_py_str(pair.get_array()[1]);
    for (const auto& source : merge_node_children_) {
      const auto fields = datasource::get_table_fields(table_of(*source), false, source->connection_id());
      if (!fields || !fields->is_object() || !fields->get_object().contains(parent_field)) continue;
      if (auto found = merge_node_->find_by_node_id(source->id())) return found;
      break;
    }
  }
  return nullptr;
}

void Pipeline::wire_child(const PipelinePtr& child, const std::shared_ptr<Merge>& root) {
  if (child->stage_ && child->stage_->is_merge()) {
    // The child merged tables of its own: its merge node becomes this root.
    dag_->add_node(root);
    dag_->add_edge(stage_, root);
    dag_->add_extra_nodes_and_edges(root, child->dag_.get(), nullptr);
    return;
  }
  dag_->add_edge(stage_, root);
  dag_->add_extra_nodes_and_edges(nullptr, child->dag_.get(), nullptr);
  dag_->add_edge(child->stage_, root);
}

void Pipeline::recursive_update_parent(const PipelinePtr& child) {
  PipelinePtr current = child;
  // Climbs from child to parent, rewiring each level: user.address to user, then user to the main
  // pipeline, which has no parent here and ends the walk. The bound stops a loop in the cache from
  // running forever.
  for (int depth = 0; depth < 64; ++depth) {
    const auto found = parent_cache_.find(current.get());
    if (found == parent_cache_.end()) return;
    const PipelinePtr parent = found->second;
    if (!parent->merge_node_) return;
    parent->wire_child(current, parent->merge_node_);
    parent->stage_ = parent->merge_node_;
    current = parent;
  }
}

}  // namespace brontel::flow
