#pragma once
// A table served as a read-only data API: the handle on one API definition
// of the server, found by name or prepared from "connection.table".
#include <optional>
#include <string>

#include "core/json_text.h"
#include "core/object_guard.h"

namespace brontel::services {

class Api {
 public:
  // An `id` without a `name` is taken as the name. An existing API of that
  // name ignores `table`; otherwise `table` ("connection.table") prepares
  // the definition to create. A connection or table that is not found is
  // said on the console and leaves no definition.
  Api(std::optional<std::string> id = std::nullopt, std::optional<std::string> name = std::nullopt,
      std::optional<std::string> table = std::nullopt);

  // Calls from several threads are made one at a time under this guard.
  const ObjectGuard& guard() const { return guard_; }

  const std::optional<std::string>& id() const { return id_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& db() const { return db_; }
  const std::optional<std::string>& tablename() const { return tablename_; }
  const std::optional<std::string>& base_path() const { return base_path_; }
  const std::optional<JsonObject>& payload() const { return payload_; }

  // True (and id, db and table taken from the catalogue) when an API of
  // that name exists.
  bool get(const std::string& name);
  // Creates and activates a new API, or activates this existing one. A
  // step the server refuses ends the publishing with a line naming it.
  void publish();
  // The status of the API of that name among the newest the server lists.
  std::optional<std::string> status(const std::string& name) const;
  void unpublish();
  void delete_api();

  // The definition of a new API `name` on table `table` of a connection
  // record, with the table's field records.
  static JsonObject definition(const std::string& name, const Json& connection, const std::string& table,
                               JsonArray fields);

 private:
  void prepare(const std::string& table);
  void publish_new();

  ObjectGuard guard_;
  std::optional<std::string> id_;
  std::optional<std::string> name_;
  std::optional<std::string> db_;
  std::optional<std::string> tablename_;
  std::optional<std::string> base_path_;
  std::optional<JsonObject> payload_;
  // The definition a publish created but could not activate yet.
  std::optional<std::string> created_id_;
};

}  // namespace brontel::services
