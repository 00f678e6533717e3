#include "pipeline/nodes/sink.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_factory.h"

namespace brontel::pipeline {
namespace {

// Python's `threads > 1`, which raises for a value that is not a number.
bool more_than_one(const Json& threads) {
  if (threads.is_bool()) return false;
  if (threads.is_int64()) return threads.get_int64() > 1;
  if (threads.is_uint64()) return threads.get_uint64() > 1;
  if (threads.is_double()) return threads.get_double() > 1;
  throw WrongType("'>' not supported between instances of '" + std::string(threads.is_string() ? "str" : "object") +
                  "' and 'int'");
}

bool holds(const JsonObject& object, const char* key) {
  const Json* value = object.if_contains(key);
  return value != nullptr && !value->is_null();
}

}  // namespace

Sink::Sink(const NodeConnection& connection, Json table) : Source(AsSink{}, connection, std::move(table)) {
  update_node_config({{"syncIndex", false},
                      {"enableSaveDeleteData", false},
                      {"shardCollection", false},
                      {"hashSplit", false},
                      {"maxSplit", 32}});
  // In sync mode the construction as a Source has looked up the table's id
  // and primary key and named the node after the table already: asking the
  // server again would give the same answer.
}

std::shared_ptr<Sink> Sink::to_instance(const Json& stored) {
  return std::static_pointer_cast<Sink>(rebuild_connection_node(stored, [](const NodeConnection& connection,
                                                                           const Json& table) {
    return std::make_shared<Sink>(connection, table);
  }));
}

void Sink::keep_data() { setting()["existDataProcessMode"] = "keepData"; }
void Sink::clean_data() { setting()["existDataProcessMode"] = "removeData"; }
void Sink::clean_table() { setting()["existDataProcessMode"] = "dropTable"; }

Sink& Sink::set_cdc_threads(const Json& threads) {
  setting()["cdcConcurrent"] = more_than_one(threads);
  setting()["cdcConcurrentWriteNum"] = threads;
  return *this;
}

Sink& Sink::set_init_thread(const Json& threads) {
  setting()["initialConcurrent"] = more_than_one(threads);
  setting()["initialConcurrentWriteNum"] = threads;
  return *this;
}

Sink& Sink::set_write_batch(const Json& batch) {
  setting()["writeBatchSize"] = batch;
  return *this;
}

Sink& Sink::set_write_wait(const Json& milliseconds) {
  setting()["writeBatchWaitMs"] = milliseconds;
  return *this;
}

Sink& Sink::custom_message_body_format(const Json& script) {
  update_node_config({{"script", script}, {"enableScript", true}});
  return *this;
}

namespace {
// When the library loads, before anything can rebuild a stored node.
[[maybe_unused]] const bool kRegistered = (register_connection_nodes(), true);
}  // namespace

void register_connection_nodes() {
  register_node_kind("table", [](const Json& stored) -> NodePtr {
    const JsonObject& node = stored.get_object();
    const Json* config = node.if_contains("nodeConfig");
    const JsonObject node_config = config != nullptr && config->is_object() ? config->get_object() : JsonObject();
    const bool read_settings = node_config.contains("skipDeletedEventsOnFilling") ||
                               node_config.contains("batchReadThreadSize") ||
                               node_config.contains("maximumQueueSize");
    const bool sink = holds(node, "updateConditionFields") || (!read_settings && node.contains("writeBatchSize"));
    if (sink) return Sink::to_instance(stored);
    return Source::to_instance(stored);
  });
}

}  // namespace brontel::pipeline
