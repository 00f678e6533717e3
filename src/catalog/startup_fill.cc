#include "catalog/startup_fill.h"

#include <memory>
#include <optional>

#include "api/common_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "core/logger.h"
#include "net/request_session.h"

namespace brontel::catalog {
namespace {

// Python's truth of an answer: empty texts, maps, lists and null are false.
bool is_empty(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_string().empty();
  if (value.is_object()) return value.get_object().empty();
  if (value.is_array()) return value.get_array().empty();
  return false;
}

}  // namespace

StartupListings::StartupListings()
    : queue_(std::make_shared<net::CallQueue>()),
      connections_(claim_connection_listing(false)
                       ? std::make_optional<net::BackgroundCall<IndexedListing>>(
                             [] { return index_listing(fetch_connection_listing()); }, queue_)
                       : std::nullopt),
      connectors_([] { return read_connector_listing(fetch_connector_listing()); }, queue_),
      jobs_([] { return index_listing(fetch_job_listing()); }, queue_) {}

void StartupListings::apply() {
  if (connections_) apply_connection_listing(connections_->get(), true);
  apply_connector_listing(connectors_.get(), true);
  apply_job_listing(jobs_.get(), true);
}

void fill_catalogue_at_startup(bool interactive, std::unique_ptr<StartupListings> listings) {
  const bool hosted = net::req().mode() == net::Mode::kCloud;
  if (interactive && hosted) show_agents();
  // The listings do not depend on each other: the server prepares the next
  // while this program reads the last. They are applied in their fixed order.
  if (!listings) listings = std::make_unique<StartupListings>();
  listings->apply();
  if (hosted) choose_default_sink();
}

void choose_default_sink() {
  const api::MdbInstanceAssignedApi assigned;
  Json connection_id = assigned.get_mdb_instance_assigned();
  if (is_empty(connection_id)) {
    connection_id = assigned.create_mdb_instance_assigned();
    if (is_empty(connection_id)) {
      logger().emit(LogLevel::kWarn, {LogValue::of("Failed to create default sink")}, {}, false);
      return;
    }
    // The new connection was made a moment ago: list even within the same second.
    show_connections(true, true);
  }
  const Section connections = client_cache().connections();
  const Record record = connections ? connections->id_index.find(api::text_of(connection_id)) : nullptr;
  if (!record) return;
  auto sink = std::make_shared<QuickDataSourceMigrateJob>(field_text(*record, "name").value_or(""));
  client_cache().set_default_sink(sink);
  connection_variables().publish({{"DEFAULT_SINK", sink}});
}

}  // namespace brontel::catalog
