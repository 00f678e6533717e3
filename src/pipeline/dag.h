#pragma once
// The task graph: the nodes of one task keyed by node id, the directed
// edges between them, the task-level settings and the job type. Its JSON
// form, the DAG envelope, is what a task document carries as "dag".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "pipeline/nodes/node.h"
#include "pipeline/ordered_map.h"

namespace brontel::pipeline {

class Dag {
 public:
  // Node id to the ids of the nodes its edges lead to, each at most once.
  // Every node of the graph has an entry, possibly empty.
  using Adjacency = OrderedMap<std::vector<std::string>>;
  using NodeMap = OrderedMap<NodePtr>;

  explicit Dag(std::string name = "");

  std::string name;  // a label only; never written out
  std::optional<std::string> job_type = "migrate";
  JsonObject setting;

  // Both in insertion order, the order of the envelope's edges and nodes;
  // the operations below keep them in step.
  const Adjacency& graph() const { return graph_; }
  const NodeMap& node_map() const { return node_map_; }

  // Stores the node under its id (replacing an object with that id, whose
  // edges stay). Throws InvalidValue for a null node.
  void add_node(const NodePtr& node);
  // Ignored when either end is null or both have one id; adds the ends the
  // graph lacks; an edge already present is not added twice.
  void add_edge(const NodePtr& source, const NodePtr& target);
  void delete_node(std::string_view node_id);
  void delete_edge(std::string_view source_id, std::string_view target_id);
  // Null when absent.
  NodePtr get_node(std::string_view node_id) const;
  // Replaces the object stored under the node's id, edges untouched; a
  // node the graph lacks is added as by add_node, so that no node is
  // written out without being part of the graph.
  void update_node(const NodePtr& node) { add_node(node); }

  // The first node (in graph order) with an edge into this one; the node
  // itself when none points to it (null when it is absent too).
  NodePtr get_source_node(std::string_view target_node_id) const;
  // Source nodes with an outgoing edge and no incoming one, in graph order.
  std::vector<NodePtr> get_read_from_nodes() const;
  // The first node without outgoing edges when it is a sink, else null.
  NodePtr get_target_node() const;

  // The live settings: changes made through the reference show in the
  // next envelope.
  JsonObject& config() { return setting; }
  // Merges the object into the settings key by key.
  void config(const JsonObject& changes);

  // Joins other graphs into this one: for `s` and then `sink`, when given,
  // copies the nodes this graph lacks except merge nodes, then every edge
  // between nodes this graph holds. With a `merge_node`, edge ends at the
  // other graphs' merge nodes are redirected to it. Either may be this graph.
  void add_extra_nodes_and_edges(const NodePtr& merge_node, const Dag* s, const Dag* sink);

  // Puts `new_node` in the place of `old_node`: it takes over the old
  // node's position, its outgoing edges and every edge into it, and the old
  // node leaves the graph. An old node that is not part of the graph (or
  // null) leaves only add_node(new_node).
  void replace_node(const NodePtr& old_node, const NodePtr& new_node);

  // The DAG envelope: "edges", "nodes", then every settings key. A setting
  // named "edges" or "nodes" is left out: the graph's own lists are the
  // envelope's, and a setting must not wipe them.
  Json to_dict() const;
  // A graph named `name` rebuilt from an envelope, each node through the
  // node factory (whose errors pass through); edges naming an id that is
  // not among the nodes are dropped. Throws KeyNotFound for an envelope
  // without "nodes" or "edges", InvalidValue when it is not an object or
  // either of them is not a list.
  static Dag to_instance(const Json& envelope, std::string name = "");

 private:
  Adjacency graph_;
  NodeMap node_map_;
};

}  // namespace brontel::pipeline
