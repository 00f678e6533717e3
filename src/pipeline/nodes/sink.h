#pragma once
// The node that writes into a connection: a Source in construction, with
// the sink's rule tables and write settings.
#include <memory>

#include "pipeline/nodes/source.h"

namespace brontel::pipeline {

class Sink : public Source {
 public:
  explicit Sink(const NodeConnection& connection, Json table = nullptr);
  Sink(Adopt, JsonObject stored) : Source(Adopt{}, std::move(stored)) {}

  std::string class_name() const override { return "Sink"; }
  bool is_a(const std::string& name) const override { return name == "Sink" || name == "Source"; }
  bool is_sink() const override { return true; }
  // "write_to" with "connection.table" or the connection.
  std::optional<CommandEntry> command_entry() const override;

  // As Source::to_instance: the stored document adopted as it is.
  static std::shared_ptr<Sink> to_instance(const Json& stored);

  void keep_data();
  void clean_data();
  void clean_table();
  // Threads of the incremental phase and of the initial load; WrongType for
  // a value that cannot be compared with 1.
  Sink& set_cdc_threads(const Json& threads);
  Sink& set_init_thread(const Json& threads);
  Sink& set_write_batch(const Json& batch);
  Sink& set_write_wait(const Json& milliseconds);
  Sink& custom_message_body_format(const Json& script);
};

// Whether a stored "table" node is a sink, by the settings it carries.
bool is_stored_sink(const JsonObject& stored);

}  // namespace brontel::pipeline
