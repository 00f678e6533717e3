#pragma once
// The node that writes into a connection: a Source in construction, with
// the sink's rule tables and write settings.
#include <memory>

#include "pipeline/nodes/source.h"

namespace brontel::pipeline {

class Sink : public Source {
 public:
  explicit Sink(const NodeConnection& connection, Json table = nullptr);

  std::string kind() const override { return "sink"; }
  bool is_sink() const override { return true; }

  // As Source::to_instance; the stored settings are kept too, so that a
  // loaded flow saved again does not go back to default write settings.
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

// Registers "table" with the node factory: a stored sync connection node
// becomes a Sink or a Source by the settings it carries.
void register_connection_nodes();

}  // namespace brontel::pipeline
