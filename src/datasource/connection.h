#pragma once
// A handle on one connection record of the server: save, delete, test, and
// have the platform reload the connection's schema.
#include <optional>
#include <string>

#include "core/json_text.h"

namespace brontel::datasource {

// How long a schema load waits for the registry lock, for the connection's
// own lock, at most for the platform to finish loading, and at the end.
inline constexpr double kConnectionLockSeconds = 120;
inline constexpr int kWatchPollLimit = 600;  // one poll a second: 10 minutes
inline constexpr double kWatchPollSeconds = 1;
inline constexpr double kClosingWaitSeconds = 20;

// What the handle is made from: a connection record, or an object's id and
// its record (none when the object could not give one).
struct ConnectionSource {
  std::optional<std::string> id;
  std::optional<Json> record;
};

class Connection {
 public:
  // Empty without arguments; otherwise the record is looked up by id, by
  // the given connection's id, then by name (a later form replaces the
  // result of an earlier one). When nothing is found, the given record
  // itself is kept; without one the handle stays empty after one line.
  explicit Connection(const std::optional<std::string>& id = std::nullopt,
                      const std::optional<ConnectionSource>& connection = std::nullopt,
                      const std::optional<std::string>& name = std::nullopt);

  const std::optional<std::string>& id() const { return id_; }
  const std::optional<Json>& record() const { return record_; }
  // The record's field (KeyError-like std::out_of_range when absent).
  const Json& at(const std::string& key) const;
  void set(const std::string& key, Json value);

  // Saves the record, refreshes the catalogue and loads the schema; false
  // (after printing the server's answer) when the server refuses.
  bool save();
  bool delete_connection();
  // Loads the schema and returns the last connection record reply, or true.
  Json test();
  Json load_schema(bool quiet = true);

  static Json get(const std::optional<std::string>& id, const std::optional<std::string>& name = std::nullopt);
  static Json list();
  static bool exists(const std::string& name);

 private:
  void run_agent_test(bool quiet);
  Json watch_load() const;

  std::optional<std::string> id_;
  std::optional<Json> record_;
};

}  // namespace brontel::datasource
