#pragma once
// The one base of every node of a task graph: connection nodes (source,
// sink) and processor nodes alike. A node has a random id and a JSON form;
// the graph decides a few things by a node's class, asked here.
#include <memory>
#include <string>

#include "core/json_text.h"

namespace brontel::pipeline {

class Node {
 public:
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& id() const { return id_; }
  virtual void set_id(std::string id) { id_ = std::move(id); }

  // The class name in lower case ("source", "sink", "merge", ...).
  virtual std::string kind() const = 0;
  // The node's JSON. Connection nodes validate their settings here and
  // write the checked values back, hence not const.
  virtual Json to_dict() = 0;

  // A sink counts as a source; `Merge` counts as a merge node.
  virtual bool is_source() const { return false; }
  virtual bool is_sink() const { return false; }
  virtual bool is_merge() const { return false; }

 protected:
  Node();  // a fresh random id
  explicit Node(std::string id) : id_(std::move(id)) {}

 private:
  std::string id_;
};

using NodePtr = std::shared_ptr<Node>;

}  // namespace brontel::pipeline
