/*
 * Creates or restores the union processor node and describes it as a union command. A new node
 * writes its settings straight into the JSON document, while a stored document must first pass
 * checked_union. The command carries the name alone; the concurrency settings stay in the
 * document.
 */
#include "pipeline/nodes/union_node.h"

#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Checks the keys in the order listed, so a document lacking several is reported for the first
// one. enableConcurrentProcess is not in the list, so its absence does not stop a rebuild.
JsonObject checked_union(JsonObject stored) {
  for (const char* key : {"id", "name", "concurrentNum"}) required_field(stored, key);
  return stored;
}

}  // namespace

UnionNode::UnionNode(std::string name, std::int64_t concurrent_num, bool enable_concurrent_process) {
  document() = JsonObject{{"id", id()},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"name", std::move(name)},
                          {"type", "union_processor"},
                          {"concurrentNum", concurrent_num},
                          {"enableConcurrentProcess", enable_concurrent_process}};
}

UnionNode::UnionNode(FromStored, JsonObject stored) : Node(checked_union(std::move(stored))) {}

std::optional<CommandEntry> UnionNode::command_entry() const {
  CommandEntry entry{"union", {}};
  entry.add("name", field_or(document(), "name"));
  return entry;
}

void register_union_node_kind(NodeKindTable& table) {
  // These defaults repeat the constructor's defaults in the header. The construct function passes
  // all three values explicitly, so a change to one set must be made in the other too.
  table.add(NodeKind{.class_name = "UnionNode",
                     .help = "join the records of several sources into one stream",
                     .parameters = {id_parameter(),
                                    {"name", Json("Union")},
                                    {"concurrentNum", Json(2)},
                                    {"enableConcurrentProcess", Json(false)}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "UnionNode";
                       // The constructor has no id parameter, so the node is built first and the
                       // id argument is dealt with afterwards.
                       return with_id_argument(
                           std::make_shared<UnionNode>(text_argument(call, arguments, "name"),
                                                       integer_argument(call, arguments, "concurrentNum"),
                                                       flag_argument(arguments, "enableConcurrentProcess")),
                           arguments);
                     },
                     .rebuilds = {"union_processor"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       return std::make_shared<UnionNode>(FromStored{}, stored);
                     }});
}

}  // namespace brontel::pipeline
