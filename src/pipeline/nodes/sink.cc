#include "pipeline/nodes/sink.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Whether more than one thread is asked for; a value that is not a number
// is WrongType naming the call.
bool more_than_one(const Json& threads, const char* call) {
  if (threads.is_bool()) return false;
  if (threads.is_int64()) return threads.get_int64() > 1;
  if (threads.is_uint64()) return threads.get_uint64() > 1;
  if (threads.is_double()) return threads.get_double() > 1;
  throw WrongType(std::string(call) + ": t must be a number of threads, not " +
                  (threads.is_null() ? std::string("None") : to_py_literal(threads)));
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
  check_stored_connection_node(stored);
  return std::make_shared<Sink>(Adopt{}, stored.get_object());
}

std::optional<CommandEntry> Sink::command_entry() const {
  CommandEntry entry{"write_to", {}};
  entry.add_value("sink", Json(endpoint_text()));
  return entry;
}

void Sink::keep_data() { setting()["existDataProcessMode"] = "keepData"; }
void Sink::clean_data() { setting()["existDataProcessMode"] = "removeData"; }
void Sink::clean_table() { setting()["existDataProcessMode"] = "dropTable"; }

Sink& Sink::set_cdc_threads(const Json& threads) {
  setting()["cdcConcurrent"] = more_than_one(threads, "set_cdc_threads");
  setting()["cdcConcurrentWriteNum"] = threads;
  return *this;
}

Sink& Sink::set_init_thread(const Json& threads) {
  setting()["initialConcurrent"] = more_than_one(threads, "set_init_thread");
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

bool is_stored_sink(const JsonObject& node) {
  const Json* config = node.if_contains("nodeConfig");
  const JsonObject node_config = config != nullptr && config->is_object() ? config->get_object() : JsonObject();
  const bool read_settings = node_config.contains("skipDeletedEventsOnFilling") ||
                             node_config.contains("batchReadThreadSize") || node_config.contains("maximumQueueSize");
  return holds(node, "updateConditionFields") || (!read_settings && node.contains("writeBatchSize"));
}

void register_connection_kind(NodeKindTable& table) {
  // Scripts make these through their own bindings (connection resolution,
  // attribute fallback); the row gives the factory its "table" kind.
  table.add(NodeKind{.class_name = "Source",
                     .help = "source is start of a pipeline",
                     .rebuilds = {"table"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       if (is_stored_sink(stored)) return Sink::to_instance(stored);
                       return Source::to_instance(stored);
                     }});
  table.add(NodeKind{.class_name = "Sink", .bases = {"Source"}, .help = "sink is end of a pipeline"});
}

}  // namespace brontel::pipeline
