/*
 * Builds a display graph and prints it as text, one line for each head. Vertices must be added
 * before addEdgeById links them; that call also keeps the head and child maps current, and
 * to_relation then walks depth first from the heads. Vertices hold their neighbours through shared
 * pointers, so the destructor cuts the links to release cycles.
 */
#include "pipeline/relation_view.h"

#include <algorithm>
#include <utility>

#include "core/script_errors.h"

namespace brontel::pipeline {
namespace {

std::string last_six(const std::string& id) { return id.size() > 6 ? id.substr(id.size() - 6) : id; }

// `path` holds the vertices whose neighbour lists are being written.
void append_text(const RelationNode& node, std::vector<const RelationNode*>& path, std::string& out) {
  out += node.name + "-(" + last_six(node.node_id) + ")";
  // Only vertices on the current path stop the descent, so one reached through two separate
  // branches is written out in full both times.
  if (node.connectedTo.empty() || std::ranges::find(path, &node) != path.end()) return;
  path.push_back(&node);
  out += " --> [";
  bool first = true;
  for (const auto& [neighbour_id, neighbour] : node.connectedTo) {
    if (!first) out += ", ";
    first = false;
    append_text(*neighbour, path, out);
  }
  out += "]";
  path.pop_back();
}

}  // namespace

RelationNode::RelationNode(std::string node_id, std::string name, JsonObject config)
    : name(std::move(name)), node_id(std::move(node_id)), config(std::move(config)) {}

void RelationNode::addNeighbor(const RelationNodePtr& node) {
  if (!node) throw InvalidValue("A neighbour cannot be None");
  connectedTo.assign(node->node_id, node);
}

std::string RelationNode::to_string() const {
  std::vector<const RelationNode*> path;
  std::string text;
  append_text(*this, path, text);
  return text;
}

RelationGraph::~RelationGraph() {
  for (auto& [vertex_id, vertex] : vertex_list_) vertex->connectedTo.clear();
}

void RelationGraph::addVertex(const RelationNodePtr& node) {
  if (!node) throw InvalidValue("A vertex cannot be None");
  vertex_list_.assign(node->node_id, node);
  ++vertex_num_;
}

RelationNodePtr RelationGraph::getVertex(std::string_view node_id) const {
  const RelationNodePtr* vertex = vertex_list_.find(node_id);
  return vertex != nullptr ? *vertex : nullptr;
}

void RelationGraph::addEdgeById(std::string_view from_id, std::string_view to_id) {
  const RelationNodePtr from = getVertex(from_id);
  if (!from) throw KeyNotFound(std::string(from_id));
  const RelationNodePtr to = getVertex(to_id);
  if (!to) throw KeyNotFound(std::string(to_id));
  child_node_.assign(std::string(to_id), to);
  // The target is recorded as a child before the source is tested, so an edge from a vertex to
  // itself makes no head. With A to B and then B to A, A is a head after the first edge and no
  // head is left after the second.
  head_node_.erase(to_id);
  if (!child_node_.contains(from_id)) head_node_.assign(std::string(from_id), from);
  from->addNeighbor(to);
}

std::vector<std::string> RelationGraph::to_relation() const {
  std::vector<std::string> relations;
  for (const auto& [head_id, head] : head_node_) relations.push_back(head->to_string());
  return relations;
}

}  // namespace brontel::pipeline
