#include "datasource/connection.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "api/common_api.h"
#include "api/connections_api.h"
#include "catalog/index_triple.h"
#include "catalog/listings.h"
#include "config/signin.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/text.h"
#include "core/waits.h"
#include "net/agent_channel.h"
#include "net/query.h"
#include "net/request_session.h"
#include "net/response.h"

namespace brontel::datasource {
namespace {

// Named in the lines that report a failure of this component.
constexpr const char* kComponentFile = "brontel/lib/connections/connection.py";

void report_failure(const std::string& error) { console_write(concat({kComponentFile, " ", error, "\n"})); }

// One lock per connection id, created on the first schema load of that
// connection and kept for the life of the process. The registry is held
// only to find or add an entry, so it is never waited for long; it is
// always held then, since two threads adding entries at once would break
// the map.
class SchemaLocks {
 public:
  std::shared_ptr<std::timed_mutex> lock_for(const std::string& connection_id) {
    std::unique_lock registry(registry_, std::defer_lock);
    lock_released_from_interpreter(registry);
    auto& entry = locks_[connection_id];
    if (!entry) entry = std::make_shared<std::timed_mutex>();
    return entry;
  }

 private:
  std::mutex registry_;
  std::map<std::string, std::shared_ptr<std::timed_mutex>> locks_;
};

SchemaLocks& schema_locks() {
  static SchemaLocks locks;
  return locks;
}

bool is_text(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_string() == text;
}

}  // namespace

Connection::Connection(const std::optional<std::string>& id, const std::optional<ConnectionSource>& connection,
                       const std::optional<std::string>& name) {
  if (!id && !connection && !name) return;
  Json found = nullptr;
  if (id) found = get(*id);
  if (connection) {
    std::optional<std::string> connection_id = connection->id;
    if (!connection_id && connection->record) connection_id = catalog::field_text(*connection->record, "id");
    // A record without an id is a new connection: a lookup by a null id
    // could only find an unrelated record.
    found = connection_id ? get(connection_id) : Json(nullptr);
  }
  if (name) found = get(std::nullopt, *name);
  if (found.is_object()) {
    record_ = std::move(found);
  } else if (connection && connection->record && connection->record->is_object()) {
    record_ = *connection->record;
  } else {
    report_failure("no connection record found on the server");
    return;
  }
  id_ = catalog::field_text(*record_, "id");
}

const Json& Connection::at(const std::string& key) const {
  const Json* value = record_ ? net::find_path(*record_, {key}) : nullptr;
  if (value == nullptr) throw std::out_of_range(key);
  return *value;
}

void Connection::set(const std::string& key, Json value) {
  if (!record_ || !record_->is_object()) record_ = JsonObject();
  record_->get_object()[key] = std::move(value);
}

Json Connection::get(const std::optional<std::string>& id, const std::optional<std::string>& name) {
  return api::ConnectionsApi().get_connection(id, name);
}

Json Connection::list() { return api::ConnectionsApi().list_connections(); }

bool Connection::exists(const std::string& name) {
  const Json connections = list();
  const Json* items = net::find_path(connections, {"items"});
  if (items == nullptr || !items->is_array()) return false;
  for (const Json& item : items->get_array()) {
    if (is_text(net::find_path(item, {"name"}), name)) return true;
  }
  return false;
}

bool Connection::save() {
  const net::Response response = api::ConnectionsApi().save_connection(record_.value_or(JsonObject()));
  // The catalogue must see the change now, even within the second of an earlier listing.
  catalog::show_connections(true, true);
  if (!response.ok()) {
    console_write("save Connection fail, err is: " + to_py_literal(response.json()) + "\n");
    return false;
  }
  id_ = catalog::field_text(response.require({"data"}), "id");
  const Json fresh = get(id_);
  if (fresh.is_object()) record_ = fresh;
  load_schema(true);
  return true;
}

bool Connection::delete_connection() {
  const net::Response response = api::ConnectionsApi().delete_connection(id_.value_or(""));
  if (response.status() < 400) return true;
  console_write("delete Connection fail, err is: " + to_py_literal(response.json()) + "\n");
  return false;
}

Json Connection::test() { return load_schema(); }

namespace {

// The agent's checks of a connection test, one line each.
void log_check_details(const Json& result_message) {
  std::error_code missing;
  const Json* details = result_message.find_pointer("/data/result/response_body/validate_details", missing);
  if (!details || !details->is_array()) return;
  for (const Json& entry : details->as_array()) {
    if (!entry.is_object()) continue;
    const auto text = [&](const char* key) {
      const Json* value = entry.as_object().if_contains(key);
      return value ? api::text_of(*value) : std::string("None");
    };
    const Json* fail = entry.as_object().if_contains("fail_message");
    if (fail && !fail->is_null()) {
      const std::string status = text("status");
      logger().log({LogValue::of("{}: {}, message: {}"), LogValue::of(text("show_msg")), LogValue::of(status),
                    LogValue::of(text("fail_message")), LogValue::of("debug"), LogValue::of("info"),
                    LogValue::of(status == "passed" ? "info" : "warn")},
                   {});
    } else {
      logger().log({LogValue::of("{}: {}"), LogValue::of(text("show_msg")), LogValue::of(text("status")),
                    LogValue::of("debug"), LogValue::of("info")},
                   {});
    }
  }
}

}  // namespace

void Connection::run_agent_test(bool quiet) {
  std::string address;
  try {
    address = gen_ws_uri_with_id();
    const Json request = net::connection_test_message(*record_);
    // The handle's own record carries the password and flag that were sent.
    record_ = request.at("data");
    net::AgentChannelOptions options;
    // Hosted mode opens the channel with the session's cookie.
    if (net::req().mode() == net::Mode::kCloud) {
      options.headers = {{"Cookie", net::cookie_header(agent_handshake_cookies())}};
    }
    if (!quiet) options.on_result = log_check_details;
    (void)net::run_agent_exchange(address, request, options);
  } catch (const InputInterrupted&) {
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& error) {
    console_write("ws_uri: " + net::redact_url(address) + "\n");
    logger().emit(LogLevel::kWarn, {LogValue::of("load schema exception, err is: {}"), LogValue::of(error.what())}, {},
                  false);
  }
}

Json Connection::watch_load() const {
  Json last = nullptr;
  int polls = 0;
  // True once the load has ended, failed, or been asked about kWatchPollLimit times.
  const auto load_over = [&] {
    ++polls;
    try {
      last = api::ConnectionsApi().get_connection_by_id(id_.value_or(""));
    } catch (const InputInterrupted&) {
      throw;
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception& error) {
      report_failure(error.what());
      return true;
    }
    const Json* data = net::find_path(last, {"data"});
    if (data == nullptr || data->is_null()) return true;
    if (polls >= kWatchPollLimit) return true;
    const Json* status = net::find_path(*data, {"loadFieldsStatus"});
    if (status == nullptr) return false;
    if (is_text(status, "finished") || is_text(status, "error")) return true;
    return !is_text(net::find_path(*data, {"loadFieldErrMsg"}), "");
  };
  sleep_interruptibly(kWatchPollSeconds);  // the agent has just been asked
  wait_until(load_over, kWatchPollSeconds, kNoLimit);
  return last;
}

Json Connection::load_schema(bool quiet) {
  if (!id_ || !record_) throw std::invalid_argument("load_schema needs a connection with an id and a record");
  const auto lock = schema_locks().lock_for(*id_);
  const bool held = lock_within(*lock, kConnectionLockSeconds);
  Json last = nullptr;
  try {
    run_agent_test(quiet);
    last = watch_load();
  } catch (...) {
    if (held) lock->unlock();
    throw;
  }
  if (held) lock->unlock();
  sleep_interruptibly(kClosingWaitSeconds);
  return last.is_null() ? Json(true) : last;
}

}  // namespace brontel::datasource
