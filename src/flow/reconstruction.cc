// Rebuilding a pipeline from its stored task: the graph from the stored
// envelope (each node adopting its stored JSON), the current stage, the
// node lists, the merge tree with its lookup cache, and the command list,
// so that the pipeline behaves as if the user had just built it and saving
// it unchanged sends what was stored.
#include <algorithm>
#include <unordered_set>

#include "core/py_literal.h"
#include "core/uuid.h"
#include "flow/pipeline.h"

namespace brontel::flow {
namespace {

using pipeline::field_or;
using pipeline::find_field;
using pipeline::text_field;

bool is_table_node(const NodePtr& node) {
  const std::string type = node ? node->json_type() : std::string();
  return type == "table" || type == "database";
}

// The first node of the chain that ends at `node_id`, walking back along
// the first edge into each node.
NodePtr chain_head(const Dag& dag, const std::string& node_id) {
  NodePtr node = dag.get_node(node_id);
  for (std::size_t steps = 0; node && steps < dag.node_map().size(); ++steps) {
    NodePtr previous = dag.get_source_node(node->id());
    if (!previous || previous->id() == node->id()) break;
    node = previous;
  }
  return node;
}

// The node a chain goes on to: the target of the node's first edge.
NodePtr next_in_chain(const Dag& dag, const NodePtr& node) {
  const std::vector<std::string>* targets = dag.graph().find(node->id());
  return targets != nullptr && !targets->empty() ? dag.get_node(targets->front()) : nullptr;
}

}  // namespace

void Pipeline::rebuild_from(const std::shared_ptr<job::Job>& stored) {
  const Json& envelope = stored->stored_dag();
  // A task the catalogue names but whose record could not be read has
  // nothing to rebuild: the pipeline stays bound to it, and saving it
  // refuses to send a graph that would drop the stored nodes.
  if (envelope.is_object()) {
    auto rebuilt = std::make_shared<Dag>(Dag::to_instance(envelope, name_));
    rebuilt->setting.clear();
    for (const auto& member : envelope.get_object()) {
      if (member.key() != "edges" && member.key() != "nodes") rebuilt->setting[member.key()] = member.value();
    }
    rebuilt->job_type = stored->job_type();
    dag_ = std::move(rebuilt);
  }
  stored->share_guard(guard_);
  job_ = stored;
  id_ = stored->id();
  job_->set_pipeline(weak_from_this());
  if (!envelope.is_object()) return;
  job_->set_graph(dag_);
  rebuild_stage(envelope.get_object().at("edges").get_array());
  for (const auto& [node_id, node] : dag_->node_map()) {
    lines_.push_back(node);
    if (!is_table_node(node)) continue;
    if (const auto sink = std::dynamic_pointer_cast<Sink>(node)) {
      sinks_.push_back(sink);
    } else if (const auto source = std::dynamic_pointer_cast<Source>(node)) {
      sources_.push_back(source);
    }
  }
  rebuild_merge_node();
  rebuild_command();
  as_stored_ = true;
}

void Pipeline::rebuild_stage(const JsonArray& edges) {
  std::unordered_set<std::string> edge_sources;
  for (const Json& edge : edges) {
    if (const Json* source = edge.is_object() ? edge.get_object().if_contains("source") : nullptr) {
      edge_sources.insert(to_py_str(*source));
    }
  }
  for (const Json& edge : edges) {
    if (!edge.is_object()) continue;
    const std::string target = text_field(edge.get_object(), "target");
    if (edge_sources.contains(target)) continue;
    const NodePtr leaf = dag_->get_node(target);
    // The node feeding the sink, or the merge node that is the last stage.
    stage_ = leaf && leaf->is_merge() ? leaf : dag_->get_node(text_field(edge.get_object(), "source"));
    return;
  }
  if (!stage_ && !dag_->node_map().empty()) stage_ = dag_->node_map().begin()->second;
}

void Pipeline::rebuild_merge_node() {
  if (dag_->job_type == "migrate") return;
  for (const auto& [node_id, node] : dag_->node_map()) {
    const auto root = std::dynamic_pointer_cast<Merge>(node);
    if (!root || !node->is_merge()) continue;
    merge_node_ = root;
    const Json* properties = find_field(root->document(), "mergeProperties");
    if (properties == nullptr || !properties->is_array()) continue;
    for (const Json& property : properties->get_array()) {
      const Json* children = property.is_object() ? property.get_object().if_contains("children") : nullptr;
      if (children == nullptr || !children->is_array()) continue;
      for (const Json& child : children->get_array()) {
        if (child.is_object()) rebuild_lookup_cache(child.get_object(), root);
      }
    }
  }
}

void Pipeline::rebuild_lookup_cache(const JsonObject& child, const std::shared_ptr<Merge>& root) {
  NodePtr table = dag_->get_node(text_field(child, "id"));
  for (std::size_t steps = 0; table && !is_table_node(table) && steps < dag_->node_map().size(); ++steps) {
    const NodePtr previous = dag_->get_source_node(table->id());
    table = previous && previous->id() != table->id() ? previous : nullptr;
  }
  const auto source = std::dynamic_pointer_cast<Source>(table);
  // An entry whose node is not in the graph has nothing to cache.
  if (source) {
    const std::string path = text_field(child, "targetPath");
    const bool is_array = py_truthy(field_or(child, "isArray", false));
    const std::string key = to_py_str(source->table()) + "_" + path + "_" + (is_array ? "array" : "object");
    if (!lookup_child(key)) {
      auto cached = std::make_shared<Pipeline>(Kind::kPipeline, uuid4(), dag_->job_type);
      cached->guard_ = guard_;
      cached->take_source(source, true);
      // The processors between the table and the merge stay the child's
      // chain, so that merging the child again links what is linked already.
      const std::string last_id = text_field(child, "id");
      for (NodePtr node = source; node && node->id() != last_id;) {
        const NodePtr next = next_in_chain(*dag_, node);
        if (!next || next->is_merge()) break;
        cached->dag_->add_edge(node, next);
        cached->lines_.push_back(next);
        cached->stage_ = next;
        node = next;
      }
      std::vector<std::string> array_keys;
      if (const Json* keys = child.if_contains("arrayKeys"); keys != nullptr && keys->is_array()) {
        for (const Json& key : keys->get_array()) array_keys.push_back(to_py_str(key));
      }
      cached->merge_node_ = std::make_shared<Merge>(source->id(), to_py_str(source->table()),
                                                    pipeline::Association(),
                                                    text_field(child, "mergeType", "updateWrite"), path, is_array,
                                                    std::move(array_keys), join_value_change_, source->id());
      lookup_cache_[key] = cached;
      lookup_path_cache_[path] = cached;
    }
  }
  const Json* grandchildren = child.if_contains("children");
  if (grandchildren == nullptr || !grandchildren->is_array()) return;
  for (const Json& grandchild : grandchildren->get_array()) {
    if (grandchild.is_object()) rebuild_lookup_cache(grandchild.get_object(), root);
  }
}

void Pipeline::rebuild_command() {
  command_.clear();
  if (merge_node_) {
    walk_merge_entry(*merge_node_, true);
  } else {
    for (const NodePtr& head : dag_->get_read_from_nodes()) {
      std::vector<NodePtr> path;
      walk_to_sinks(head, path);
    }
  }
  if (const NodePtr target = dag_->get_target_node()) record(*target);
}

void Pipeline::walk_to_sinks(const NodePtr& node, std::vector<NodePtr>& path) {
  // A node already on this path closes a cycle: a stored graph may hold one.
  if (!node || node->is_sink() || std::ranges::find(path, node) != path.end()) return;
  record(*node);
  path.push_back(node);
  const std::vector<std::string>* targets = dag_->graph().find(node->id());
  for (const std::string& target : targets != nullptr ? *targets : std::vector<std::string>()) {
    walk_to_sinks(dag_->get_node(target), path);
  }
  path.pop_back();
}

void Pipeline::walk_merge_entry(const MergeNode& entry, bool is_head) {
  // The chain from its first node to the merge node.
  std::vector<NodePtr> chain;
  for (NodePtr node = chain_head(*dag_, entry.node_id()); node && !node->is_merge();) {
    if (std::ranges::find(chain, node) != chain.end()) break;
    chain.push_back(node);
    node = next_in_chain(*dag_, node);
  }
  if (is_head) {
    for (const NodePtr& node : chain) record(*node);
  } else if (!chain.empty()) {
    if (const auto source = std::dynamic_pointer_cast<Source>(chain.front())) {
      command_.push_back(lookup_entry(entry, *source, std::vector<NodePtr>(chain.begin() + 1, chain.end())));
    }
  }
  for (const auto& child : entry.children()) walk_merge_entry(*child, false);
}

JsonArray Pipeline::lookup_entry(const MergeNode& entry, const Source& source, const std::vector<NodePtr>& chain) {
  JsonArray text{"lookup", source.name() + "." + to_py_str(source.table())};
  if (!entry.target_path().empty()) text.emplace_back("path=" + entry.target_path());
  if (!entry.association().empty()) {
    // Pairs are (child field, parent field); lookup takes them the other way.
    JsonArray relation;
    for (const auto& [child_field, parent_field] : entry.association()) {
      relation.push_back(JsonArray{Json(parent_field), Json(child_field)});
    }
    text.emplace_back("relation=" + to_py_literal(relation));
  }
  if (entry.is_array()) {
    text.emplace_back("type=array");
    JsonArray keys;
    for (const std::string& key : entry.array_keys()) keys.emplace_back(key);
    if (!keys.empty()) text.emplace_back("arrayKeys=" + to_py_literal(keys));
  }
  for (const NodePtr& node : chain) {
    if (const auto stage = node->command_entry()) text.emplace_back(stage->lookup_text());
  }
  return text;
}

}  // namespace brontel::flow
