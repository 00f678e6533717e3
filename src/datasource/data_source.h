#pragma once
// The builder scripts create and change connections with: a connector, a
// name, settings set call by call, then save (create or update) and wait
// for the platform to load the connection's schema.
#include <optional>
#include <string>

#include "core/json_text.h"

namespace brontel::datasource {

class DataSource {
 public:
  // Opens the connection `id`; otherwise looks for a connection named
  // `name` (default: the connector) and opens it for update when its type
  // matches, or starts a new one. Throws InvalidValue for a connector the
  // platform does not offer.
  explicit DataSource(const std::string& connector = "", std::optional<std::string> name = std::nullopt,
                      const std::optional<JsonObject>& config = std::nullopt,
                      std::string type = "source_and_target", std::optional<std::string> id = std::nullopt);

  const std::optional<std::string>& id() const { return id_; }
  bool is_new() const { return !id_ && !refused_; }
  bool refused() const { return refused_; }
  const std::string& connection_type() const { return connection_type_; }
  JsonObject& setting() { return setting_; }
  const JsonObject& setting() const { return setting_; }
  JsonObject& pdk_setting() { return pdk_setting_; }

  // A setting call: `name` as users spell it ("db", "uri", "type" have
  // their own effects; other names are connector settings).
  DataSource& set_field(const std::string& name, const Json& value);
  // Merges into the top-level settings.
  DataSource& set(const JsonObject& config);

  // The settings without server bookkeeping, empty values and false flags,
  // secrets masked; printed as JSON unless quiet.
  JsonObject desc(bool quiet = true) const;
  // The server record's "status"; null (and a log-file warning) before a save.
  Json status() const;
  // The record to send: both rule tables applied. On a rule violation the
  // settings stay as they were.
  JsonObject to_dict();
  JsonObject to_pdk_dict();

  bool save();
  bool delete_data_source();
  // Waits for the schema load; null without an id, true otherwise.
  Json validate();

  // The listing of recent connections, and one record by id or by name.
  static Json list();
  static Json get(const std::optional<std::string>& id, const std::optional<std::string>& name = std::nullopt);

 private:
  JsonObject checked_pdk(const JsonObject& settings) const;
  std::string name_text() const;

  std::optional<std::string> id_;
  std::string name_;  // as given, for messages about a builder without settings
  JsonObject setting_;
  JsonObject pdk_setting_;
  std::string connection_type_;
  bool refused_ = false;
};

// What a connection variable's delete() does: deletes the connection of
// that name, with a log-file warning when it is not found or not deleted.
void delete_connection_named(const std::string& name);

// The same record with the values of password-like keys replaced, at any depth.
Json mask_secrets(const Json& record);

}  // namespace brontel::datasource
