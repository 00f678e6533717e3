/*
 * Keeps a task's graph in two maps under the same node ids: graph_ holds the ids each node leads
 * to, node_map_ the node objects. Edges are stored as ids only, so a node object can be exchanged
 * without touching them, and whatever adds, removes or renames an id has to do so in both maps.
 * to_dict writes the two maps and the settings as an envelope, and to_instance builds a graph from
 * such an envelope through add_node and add_edge, so their checks apply to stored data too.
 */
#include "pipeline/dag.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/script_errors.h"
#include "pipeline/nodes/node_factory.h"

namespace brontel::pipeline {
namespace {

using IdList = std::vector<std::string>;

bool holds(const IdList& ids, std::string_view id) { return std::ranges::find(ids, id) != ids.end(); }

void remove_id(IdList& ids, std::string_view id) { std::erase(ids, id); }

// The list stored under `key` of a stored envelope.
const JsonArray& envelope_list(const JsonObject& envelope, std::string_view key) {
  const Json* list = envelope.if_contains(key);
  if (list == nullptr) throw KeyNotFound(std::string(key));
  if (!list->is_array()) throw InvalidValue("Invalid dag: \"" + std::string(key) + "\" is not a list");
  return list->get_array();
}

// The node at one end of a stored edge; null when the end names no node.
NodePtr edge_end(const Dag& dag, const Json& edge, std::string_view key) {
  // An edge that is no object, lacks the key or holds something other than a string gives null
  // here, which makes add_edge skip the edge instead of failing the whole load.
  const Json* end = edge.is_object() ? edge.get_object().if_contains(key) : nullptr;
  return end != nullptr && end->is_string() ? dag.get_node(end->get_string()) : nullptr;
}

}  // namespace

Dag::Dag(std::string name) : name(std::move(name)) {}

void Dag::add_node(const NodePtr& node) {
  if (!node) throw InvalidValue("A graph node cannot be None");
  node_map_.assign(node->id(), node);
  graph_.find_or_add(node->id());
}

void Dag::add_edge(const NodePtr& source, const NodePtr& target) {
  if (!source || !target || source->id() == target->id()) return;
  if (!graph_.contains(source->id())) add_node(source);
  if (!graph_.contains(target->id())) add_node(target);
  // The lookup can be dereferenced without a check because the source was given an entry above if
  // it had none.
  IdList& targets = *graph_.find(source->id());
  if (!holds(targets, target->id())) targets.push_back(target->id());
}

void Dag::delete_node(std::string_view node_id) {
  if (!graph_.contains(node_id)) return;
  const std::string id(node_id);  // the caller's view may be the key erased here
  graph_.erase(id);
  // The node's own list went with its entry; its id must also leave the other lists, or edges
  // would lead to a node that is gone.
  for (auto& [source_id, targets] : graph_) remove_id(targets, id);
  node_map_.erase(id);
}

void Dag::delete_edge(std::string_view source_id, std::string_view target_id) {
  if (source_id == target_id || !graph_.contains(target_id)) return;
  if (IdList* targets = graph_.find(source_id)) remove_id(*targets, target_id);
}

NodePtr Dag::get_node(std::string_view node_id) const {
  const NodePtr* node = node_map_.find(node_id);
  return node != nullptr ? *node : nullptr;
}

NodePtr Dag::get_source_node(std::string_view target_node_id) const {
  for (const auto& [source_id, targets] : graph_) {
    if (holds(targets, target_node_id)) return get_node(source_id);
  }
  return get_node(target_node_id);
}

std::vector<NodePtr> Dag::get_read_from_nodes() const {
  // The views point into the target lists of graph_, which stay unchanged for the length of this
  // method.
  std::unordered_set<std::string_view> targeted;
  for (const auto& [source_id, targets] : graph_) targeted.insert(targets.begin(), targets.end());
  std::vector<NodePtr> heads;
  for (const auto& [node_id, targets] : graph_) {
    // With edges A to B and B to C and a lone node D, only A passes: B and C are targeted and D
    // leads nowhere. A must then still be a source node to be listed.
    if (targets.empty() || targeted.contains(node_id)) continue;
    NodePtr node = get_node(node_id);
    if (node && node->is_source()) heads.push_back(std::move(node));
  }
  return heads;
}

NodePtr Dag::get_target_node() const {
  for (const auto& [node_id, targets] : graph_) {
    // The first node with an empty target list decides the answer; when it is no sink the result
    // is null, and later nodes are not tried.
    if (!targets.empty()) continue;
    NodePtr node = get_node(node_id);
    return node && node->is_sink() ? node : nullptr;
  }
  return nullptr;
}

void Dag::config(const JsonObject& changes) {
  merge_into(setting, changes);
}

void Dag::add_extra_nodes_and_edges(const NodePtr& merge_node, const Dag* s, const Dag* sink) {
  std::vector<const Dag*> others;
  // Passing the same graph twice does no harm: its nodes are present the second time, and add_edge
  // refuses duplicates.
  for (const Dag* other : {s, sink}) {
    if (other != nullptr) others.push_back(other);
  }
  // Their merge nodes stay out; edges at them go to `merge_node` instead.
  std::unordered_set<std::string> foreign_merge_ids;
  for (const Dag* other : others) {
    for (const auto& [node_id, node] : other->node_map_) {
      if (node->is_merge()) {
        foreign_merge_ids.insert(node_id);
      } else if (!graph_.contains(node_id)) {
        add_node(node);
      }
    }
  }
  // Taken before any is added: `s` may be this graph itself.
  std::vector<std::pair<std::string, std::string>> edges;
  for (const Dag* other : others) {
    for (const auto& [source_id, targets] : other->graph_) {
      for (const std::string& target_id : targets) edges.emplace_back(source_id, target_id);
    }
  }
  for (auto& [source_id, target_id] : edges) {
    // Say the other graph has A to M and M to B, M being its merge node. With merge node N the
    // edges become A to N and N to B. Two merge nodes joined by an edge both become N, and
    // add_edge drops the resulting loop. Without a merge node the ids stay as they are.
    if (merge_node) {
      if (foreign_merge_ids.contains(source_id)) source_id = merge_node->id();
      if (foreign_merge_ids.contains(target_id)) target_id = merge_node->id();
    }
    // An end this graph does not hold yields null, and add_edge drops the edge.
    add_edge(get_node(source_id), get_node(target_id));
  }
}

void Dag::replace_node(const NodePtr& old_node, const NodePtr& new_node) {
  // Nothing can be taken over in these cases. With equal ids add_node just exchanges the object
  // and the edges stay; a null new node makes it throw InvalidValue before anything has changed.
  if (!old_node || !graph_.contains(old_node->id()) || !new_node || old_node->id() == new_node->id()) {
    add_node(new_node);
    return;
  }
  const std::string old_id = old_node->id();
  const std::string& new_id = new_node->id();
  if (graph_.contains(new_id)) {
    // Both are in the graph: the new node gains the old one's targets.
    for (const std::string& target_id : *graph_.find(old_id)) {
      add_edge(new_node, get_node(target_id));
    }
    node_map_.assign(new_id, new_node);
    graph_.erase(old_id);
    node_map_.erase(old_id);
  } else {
    // A copy, because the list belongs to the very entry that replace_key exchanges.
    IdList targets = *graph_.find(old_id);
    graph_.replace_key(old_id, new_id, std::move(targets));
    node_map_.replace_key(old_id, new_id, new_node);
  }
  // Edges into the old node now lead to the new one, where they stood.
  for (auto& [source_id, targets] : graph_) {
    const auto old_end = std::ranges::find(targets, old_id);
    if (old_end == targets.end()) continue;
    // The id is dropped rather than renamed where renaming would make a loop or a duplicate. With
    // old node O and new node N, the list [O, X] becomes [N, X], while [O, N] becomes [N].
    if (source_id == new_id || holds(targets, new_id)) {
      targets.erase(old_end);
    } else {
      *old_end = new_id;
    }
  }
}

Json Dag::to_dict() const {
  JsonArray edges;
  for (const auto& [source_id, targets] : graph_) {
    for (const std::string& target_id : targets) {
      edges.push_back(JsonObject{{"source", source_id}, {"target", target_id}});
    }
  }
  JsonArray nodes;
  for (const auto& [node_id, node] : node_map_) nodes.push_back(node->to_dict());
  JsonObject envelope;
  envelope["edges"] = std::move(edges);
  envelope["nodes"] = std::move(nodes);
  for (const auto& [key, value] : setting) {
    if (key != "edges" && key != "nodes") envelope[key] = value;
  }
  return envelope;
}

Dag Dag::to_instance(const Json& envelope, std::string name) {
  if (!envelope.is_object()) throw InvalidValue("Invalid dag: not an object");
  const JsonArray& nodes = envelope_list(envelope.get_object(), "nodes");
  const JsonArray& edges = envelope_list(envelope.get_object(), "edges");
  Dag dag(std::move(name));
  // Nodes go in before edges, because edge_end finds the ends of an edge by looking them up in
  // this graph.
  for (const Json& stored : nodes) dag.add_node(get_node_instance(stored));
  for (const Json& edge : edges) {
    dag.add_edge(edge_end(dag, edge, "source"), edge_end(dag, edge, "target"));
  }
  return dag;
}

}  // namespace brontel::pipeline
