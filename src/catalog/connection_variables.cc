/*
 * Turns connection names into objects bound under those names and remembers them in the order of
 * first binding. rebind filters the names, makes the objects and passes them to publish, which
 * stores them and then tells the listener. Both copy the callback they need under the lock and
 * call it after unlocking, so a callback may use this class without deadlock. Each object guards
 * its pipeline and table names with a mutex of its own.
 */
#include "catalog/connection_variables.h"

#include <algorithm>
#include <array>

#include "core/python_identifier.h"

namespace brontel::catalog {
namespace {

// Python 3.11's keyword.kwlist.
constexpr std::array<std::string_view, 35> kKeywords = {
    "False", "None",   "True",    "and",      "as",       "assert", "async", "await",  "break",
    "class", "continue", "def",   "del",      "elif",     "else",   "except", "finally", "for",
    "from",  "global", "if",      "import",   "in",       "is",     "lambda", "nonlocal", "not",
    "or",    "pass",   "raise",   "return",   "try",      "while",  "with",  "yield"};

}  // namespace

std::string QuickDataSourceMigrateJob::attribute_text(std::string_view attribute) const {
  return connection_name_ + "." + std::string(attribute);
}

std::shared_ptr<void> QuickDataSourceMigrateJob::sync_pipeline() const {
  const std::lock_guard lock(mutex_);
  return sync_pipeline_;
}

void QuickDataSourceMigrateJob::set_sync_pipeline(std::shared_ptr<void> pipeline) {
  const std::lock_guard lock(mutex_);
  sync_pipeline_ = std::move(pipeline);
}

void QuickDataSourceMigrateJob::add_table_attributes(const std::vector<std::string_view>& tables) {
  const std::lock_guard lock(mutex_);
  if (!table_attributes_) table_attributes_ = std::make_unique<OrderedIndex>();
  table_attributes_->reserve(table_attributes_->size() + tables.size());
  // A name already present keeps its place, so listing the same tables again changes nothing. The
  // null record is a filler: only the keys are read back.
  for (const std::string_view table : tables) table_attributes_->add_if_absent(table, nullptr);
}

std::vector<std::string> QuickDataSourceMigrateJob::table_attributes() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (!table_attributes_) return names;
  names.reserve(table_attributes_->size());
  for (const auto& [name, record] : table_attributes_->entries()) names.push_back(name);
  return names;
}

// "class" has the form of an identifier but is refused as a keyword; the comparison is exact, so
// "Class" is not caught by it.
bool is_variable_name(std::string_view name) {
  if (std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end()) return false;
  return is_python_identifier(name);
}

std::vector<Binding> ConnectionVariables::rebind(const std::vector<std::string>& connection_names) {
  std::function<std::unordered_set<std::string>()> reserved_names;
  {
    const std::lock_guard lock(mutex_);
    reserved_names = reserved_;
  }
  const std::unordered_set<std::string> reserved = reserved_names ? reserved_names() : std::unordered_set<std::string>();
  std::vector<Binding> made;
  for (const std::string& name : connection_names) {
    if (reserved.count(name) != 0 || !is_variable_name(name)) continue;
    // A name bound before gets a new object too, without the old one's pipeline or table names;
    // whoever holds the old object keeps it.
    made.emplace_back(name, std::make_shared<QuickDataSourceMigrateJob>(name));
  }
  publish(made);
  return made;
}

void ConnectionVariables::publish(const std::vector<Binding>& bindings) {
  Listener listener;
  {
    const std::lock_guard lock(mutex_);
    for (const Binding& binding : bindings) {
      // The size before the push is the index the new binding will get: "a" and "b" get 0 and 1,
      // and binding "a" again overwrites slot 0. This holds because bindings are never removed
      // singly.
      const auto [position, inserted] = positions_.try_emplace(binding.first, bindings_.size());
      if (inserted) {
        bindings_.push_back(binding);
      } else {
        bindings_[position->second].second = binding.second;
      }
    }
    listener = listener_;
  }
  // A listener replaced after the copy was taken may still get this one call.
  if (listener && !bindings.empty()) listener(bindings);
}

ConnectionObject ConnectionVariables::find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto position = positions_.find(name);
  return position == positions_.end() ? nullptr : bindings_[position->second].second;
}

std::vector<Binding> ConnectionVariables::all() const {
  const std::lock_guard lock(mutex_);
  return bindings_;
}

void ConnectionVariables::set_listener(Listener listener) {
  const std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void ConnectionVariables::set_reserved_names(std::function<std::unordered_set<std::string>()> reserved) {
  const std::lock_guard lock(mutex_);
  reserved_ = std::move(reserved);
}

// Both containers must be emptied together, as positions_ indexes into bindings_. The listener
// stays set and is not told.
void ConnectionVariables::clear() {
  const std::lock_guard lock(mutex_);
  bindings_.clear();
  positions_.clear();
}

ConnectionVariables& connection_variables() {
  // Lives until the process ends, like the Python objects it hands out.
  static ConnectionVariables* const variables = new ConnectionVariables;
  return *variables;
}

}  // namespace brontel::catalog
