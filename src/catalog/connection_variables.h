#pragma once
// The per-connection objects of the shell: one variable per listed
// connection whose name can be a Python variable, standing for that
// connection's name ("mysql1.users" reads as the text mysql1.users).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/index_triple.h"

namespace brontel::catalog {

class QuickDataSourceMigrateJob {
 public:
  QuickDataSourceMigrateJob() = default;
  explicit QuickDataSourceMigrateJob(std::string connection_name) : connection_name_(std::move(connection_name)) {}

  const std::string& connection_name() const { return connection_name_; }
  void set_connection_name(std::string name) { connection_name_ = std::move(name); }

  // What any attribute the object lacks reads as: "<connection>.<attribute>".
  std::string attribute_text(std::string_view attribute) const;

  // The pipeline that syncTo built, or null; kept opaque, since the
  // catalogue sits below the pipeline model.
  std::shared_ptr<void> sync_pipeline() const;
  void set_sync_pipeline(std::shared_ptr<void> pipeline);

  // The tables listed for this connection, offered to completion as attributes.
  void add_table_attributes(const std::vector<std::string_view>& tables);
  std::vector<std::string> table_attributes() const;

 private:
  std::string connection_name_;
  mutable std::mutex mutex_;
  std::shared_ptr<void> sync_pipeline_;
  // Names only, in the order first listed; made with the first tables, since
  // a start-up binds one object per connection and most never list theirs.
  std::unique_ptr<OrderedIndex> table_attributes_;
};

using ConnectionObject = std::shared_ptr<QuickDataSourceMigrateJob>;
using Binding = std::pair<std::string, ConnectionObject>;

// True for a valid Python identifier that is not a keyword.
bool is_variable_name(std::string_view name);

// The bindings made by the connection listings, kept next to the listing
// functions; the scripting layer mirrors them into its namespaces.
class ConnectionVariables {
 public:
  using Listener = std::function<void(const std::vector<Binding>&)>;

  // Binds a fresh object for every name that may be a variable and is not
  // one of the program's own names; earlier bindings of other names stay.
  // Returns the bindings made.
  std::vector<Binding> rebind(const std::vector<std::string>& connection_names);
  // Binds other program objects (the default sink) the same way.
  void publish(const std::vector<Binding>& bindings);

  ConnectionObject find(const std::string& name) const;
  // Every binding, in the order the names were first bound.
  std::vector<Binding> all() const;

  // Called after each change, outside the lock.
  void set_listener(Listener listener);
  // Names the bindings must never replace (the program's own), asked once per rebinding.
  void set_reserved_names(std::function<std::unordered_set<std::string>()> reserved);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Binding> bindings_;
  std::unordered_map<std::string, std::size_t> positions_;
  Listener listener_;
  std::function<std::unordered_set<std::string>()> reserved_;
};

ConnectionVariables& connection_variables();

}  // namespace brontel::catalog
