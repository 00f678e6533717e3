/*
 * Holds the process-wide list of node kinds and answers lookups in it by class name or stored
 * type. The list is filled once, on first access, and lookups scan it in insertion order, so the
 * first matching row wins. Calls by name find their row or method first, then bind_arguments
 * builds the full argument object before the kind's own function runs.
 */
#include "pipeline/nodes/node_kinds.h"

#include <algorithm>
#include <mutex>

#include "core/py_literal.h"
#include "core/script_errors.h"

namespace brontel::pipeline {

// Growing the vector may move its rows, so a pointer from by_class or by_type must not be kept
// across an add.
void NodeKindTable::add(NodeKind kind) { kinds_.push_back(std::move(kind)); }

const NodeKind* NodeKindTable::by_class(std::string_view class_name) const {
  for (const NodeKind& kind : kinds_) {
    if (kind.class_name == class_name) return &kind;
  }
  return nullptr;
}

const NodeKind* NodeKindTable::by_type(std::string_view json_type) const {
  for (const NodeKind& kind : kinds_) {
    if (std::ranges::find(kind.rebuilds, json_type) != kind.rebuilds.end()) return &kind;
  }
  return nullptr;
}

namespace {

NodeKindTable& filled_table() {
  static NodeKindTable table;
  static std::once_flag filled;
  // The registration functions get the table as an argument; calling node_kinds() from one would
  // enter this call_once again while it is still running.
  std::call_once(filled, [] {
#define BRONTEL_NODE_KIND(name) register_##name##_kind(table);
#include "pipeline/nodes/node_kinds.def"
#undef BRONTEL_NODE_KIND
  });
  return table;
}

}  // namespace

const NodeKindTable& node_kinds() { return filled_table(); }

void add_node_kind(NodeKind kind) { filled_table().add(std::move(kind)); }

NodePtr make_node(const std::string& class_name, const JsonObject& named) {
  const NodeKind* kind = node_kinds().by_class(class_name);
  if (kind == nullptr || !kind->construct) throw InvalidValue("no node class " + py_str_repr(class_name));
  return kind->construct(bind_arguments(class_name, kind->parameters, {}, named));
}

std::optional<FoundMethod> find_node_method(const Node& node, std::string_view name) {
  const NodeKind* own = node_kinds().by_class(node.class_name());
  if (own == nullptr) return std::nullopt;
  // The node's own row goes first, so its methods hide those of the same name in its bases. Bases
  // of bases are not followed: a row must list each class it counts as.
  std::vector<const NodeKind*> rows{own};
  for (const std::string& base : own->bases) {
    if (const NodeKind* row = node_kinds().by_class(base)) rows.push_back(row);
  }
  for (const NodeKind* row : rows) {
    for (const NodeMethod& method : row->methods) {
      if (method.name == name) return FoundMethod{row->class_name, method};
    }
  }
  return std::nullopt;
}

Json call_node_method(Node& node, const std::string& method, const JsonObject& named) {
  const auto found = find_node_method(node, method);
  if (!found) throw InvalidValue(node.class_name() + " has no method " + py_str_repr(method));
  return found->method.call(node, bind_arguments(method, found->method.parameters, {}, named));
}

Arguments bind_arguments(const std::string& call, const std::vector<Parameter>& parameters,
                         const JsonArray& positional, const JsonObject& named) {
  Arguments bound;
  std::size_t next = 0;
  for (const Parameter& parameter : parameters) {
    // A rest parameter is bound even when nothing is left, to an empty list, so giving it by name
    // as well is reported as multiple values.
    if (parameter.rest) {
      JsonArray rest;
      while (next < positional.size()) rest.push_back(positional[next++]);
      bound[parameter.name] = std::move(rest);
    } else if (next < positional.size()) {
      bound[parameter.name] = positional[next++];
    }
  }
  // Values are left over only if each parameter took one, so next is the number accepted: two
  // parameters and three values give "takes 2 positional arguments but 3 were given".
  if (next < positional.size()) {
    throw WrongType(call + "() takes " + std::to_string(next) + " positional arguments but " +
                    std::to_string(positional.size()) + " were given");
  }
  for (const auto& member : named) {
    const std::string name(member.key());
    const auto known = std::ranges::find_if(parameters, [&](const Parameter& p) { return p.name == name; });
    if (known == parameters.end()) throw WrongType(call + "() got an unexpected keyword argument " + py_str_repr(name));
    if (bound.contains(name)) throw WrongType(call + "() got multiple values for argument " + py_str_repr(name));
    bound[name] = member.value();
  }
  for (const Parameter& parameter : parameters) {
    if (bound.contains(parameter.name)) continue;
    // A fallback holding JSON null is still a default; only an empty optional makes the parameter
    // required.
    if (!parameter.fallback) {
      throw WrongType(call + "() missing 1 required positional argument: " + py_str_repr(parameter.name));
    }
    bound[parameter.name] = *parameter.fallback;
  }
  return bound;
}

}  // namespace brontel::pipeline
