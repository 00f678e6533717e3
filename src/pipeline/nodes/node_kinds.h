#pragma once
// The one table of node kinds: a row per node class, from which the node
// factory (stored JSON "type" to class), the classes scripts see (their
// constructors and methods, bound by the binding layer) and the
// reconstruction of stored flows are driven. A new kind is one file under
// pipeline/nodes/ that defines `register_<kind>_kind` and one line in
// node_kinds.def.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "pipeline/nodes/node.h"

namespace brontel::pipeline {

// A parameter of a constructor or method as scripts call it. `fallback`
// is its default (null for None); none for a parameter without default.
// A `rest` parameter takes every further positional argument as a list.
struct Parameter {
  std::string name;
  std::optional<Json> fallback;
  bool rest = false;
};

// The arguments of one call, bound to parameter names (defaults filled in).
using Arguments = JsonObject;

struct NodeMethod {
  std::string name;
  std::vector<Parameter> parameters;
  // The result; `returns_self` methods give scripts the node back instead.
  std::function<Json(Node& node, const Arguments& arguments)> call;
  bool returns_self = false;
  std::string help;  // one line for `h`
};

struct NodeKind {
  std::string class_name;
  // Classes this one counts as besides itself (a ColumnFilter is a Filter).
  std::vector<std::string> bases;
  std::string help;  // one line for `h`
  std::vector<Parameter> parameters;
  // Construction from script arguments; none for a class scripts do not
  // make directly (its binding is written by hand).
  std::function<NodePtr(const Arguments& arguments)> construct;
  std::vector<NodeMethod> methods;
  // The stored JSON types this class rebuilds, and how: the document is
  // adopted as it is, with no call to the server.
  std::vector<std::string> rebuilds;
  std::function<NodePtr(const JsonObject& stored)> rebuild;
};

class NodeKindTable {
 public:
  void add(NodeKind kind);
  const std::vector<NodeKind>& kinds() const { return kinds_; }
  const NodeKind* by_class(std::string_view class_name) const;
  // The kind that rebuilds a stored JSON type, or none.
  const NodeKind* by_type(std::string_view json_type) const;

 private:
  std::vector<NodeKind> kinds_;
};

// The table, filled on first use by the registration functions that
// node_kinds.def lists (explicit calls: nothing depends on static
// initialisers, which a static link may drop).
const NodeKindTable& node_kinds();
// Adds a kind after start-up (tests and extensions); call it before any
// thread reads the table.
void add_node_kind(NodeKind kind);

// Binds script arguments to parameters: positional ones in order, then
// named ones, then defaults. WrongType for an unknown or repeated name,
// too many positional arguments, or a missing required one.
Arguments bind_arguments(const std::string& call, const std::vector<Parameter>& parameters,
                         const JsonArray& positional, const JsonObject& named);

// A node of the named class made from named arguments (defaults filled
// in): the flow builder's stages make their nodes this way. InvalidValue
// for a class without a constructor; the kind's own errors pass through.
NodePtr make_node(const std::string& class_name, const JsonObject& named = {});
// A method of the node's row, or of the rows its class counts as, with the
// class whose row defines it; none when there is no such method.
struct FoundMethod {
  std::string owner;
  NodeMethod method;  // a copy: the table may still grow while it is held
};
std::optional<FoundMethod> find_node_method(const Node& node, std::string_view name);
// Calls a kind's method by name with named arguments; InvalidValue when
// the node's class has no such method.
Json call_node_method(Node& node, const std::string& method, const JsonObject& named = {});

#define BRONTEL_NODE_KIND(name) void register_##name##_kind(NodeKindTable& table);
#include "pipeline/nodes/node_kinds.def"
#undef BRONTEL_NODE_KIND

}  // namespace brontel::pipeline
