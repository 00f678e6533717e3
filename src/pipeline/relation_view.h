#pragma once
// The relation view: a small display graph of a stored task's nodes, shown
// as one line per head, each head followed by what its edges lead to.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "pipeline/ordered_map.h"

namespace brontel::pipeline {

class RelationNode;
using RelationNodePtr = std::shared_ptr<RelationNode>;

class RelationNode {
 public:
  RelationNode(std::string node_id, std::string name, JsonObject config = {});

  std::string name;
  std::string node_id;
  JsonObject config;
  // The out-neighbours by id, in the order they were linked.
  OrderedMap<RelationNodePtr> connectedTo;

  // InvalidValue for a null node.
  void addNeighbor(const RelationNodePtr& node);

  // "name-(last six of id)", then " --> [" and the neighbours' texts joined
  // by ", " and "]" when it has neighbours. A vertex met again on its own
  // path (a cycle) shows as its first part alone, so the text always ends.
  std::string to_string() const;
};

class RelationGraph {
 public:
  RelationGraph() = default;
  // Unlinks its vertices, which frees those that a cycle would keep alive.
  ~RelationGraph();
  RelationGraph(const RelationGraph&) = delete;
  RelationGraph& operator=(const RelationGraph&) = delete;

  // Stores the vertex under its id (replacing one with that id) and counts
  // it; InvalidValue for a null node.
  void addVertex(const RelationNodePtr& node);
  // Null when absent.
  RelationNodePtr getVertex(std::string_view node_id) const;
  // Links two vertices; KeyNotFound naming the id that is not a vertex,
  // `from_id` checked first.
  void addEdgeById(std::string_view from_id, std::string_view to_id);
  // One text per head, in head order.
  std::vector<std::string> to_relation() const;

  const OrderedMap<RelationNodePtr>& vertexList() const { return vertex_list_; }
  // Every addVertex counts, re-adds of an id included.
  int vertexNum() const { return vertex_num_; }
  // The vertices that have been the target of an edge.
  const OrderedMap<RelationNodePtr>& child_node() const { return child_node_; }
  // The vertices that were an edge's source while never yet a target.
  const OrderedMap<RelationNodePtr>& head_node() const { return head_node_; }

 private:
  OrderedMap<RelationNodePtr> vertex_list_;
  int vertex_num_ = 0;
  OrderedMap<RelationNodePtr> child_node_;
  OrderedMap<RelationNodePtr> head_node_;
};

}  // namespace brontel::pipeline
