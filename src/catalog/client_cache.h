#pragma once
// The catalogue: Brontel's in-memory picture of what the server holds.
// One lock guards it; a listing builds a section completely and then
// replaces it in one step, so readers always see a whole section.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/connection_variables.h"
#include "catalog/index_triple.h"

namespace brontel::catalog {

using Section = std::shared_ptr<const IndexTriple>;
using NameIndex = std::shared_ptr<const OrderedIndex>;

class ClientCache {
 public:
  ClientCache();

  // "connections" and "jobs": null while absent (never listed).
  Section connections() const;
  void set_connections(Section section);
  Section jobs() const;
  void set_jobs(Section section);
  // Changes the jobs section (made empty when absent): in place while no
  // reader holds it, so that entering a task does not copy every other
  // one; on a copy otherwise, so that a reader's section never changes.
  void change_jobs(const std::function<void(IndexTriple&)>& change);

  // "tables": one index triple per connection id; null while absent.
  Section tables(const std::string& connection_id) const;
  void set_tables(const std::string& connection_id, Section section);
  std::map<std::string, Section> all_tables() const;

  // "apis" → "name_index": API name to API summary.
  NameIndex apis() const;
  void set_apis(NameIndex apis);

  // "connectors": lower-cased connector name to connector summary; entries
  // are added or overwritten (a listing's all in one step), never cleared.
  NameIndex connectors() const;
  void put_connectors(std::vector<OrderedIndex::Entry> summaries);

  // "connection": the id of the current connection.
  std::optional<std::string> current_connection() const;
  void set_current_connection(const std::string& connection_id);

  // "default_sink": the hosted mode's default sink, or null.
  ConnectionObject default_sink() const;
  void set_default_sink(ConnectionObject sink);

  // The connection listing's throttle: true (and the second remembered)
  // when `second` is later than that of the previous listing.
  bool claim_connection_listing(long long second);

  // Back to the state at process start (tests).
  void reset();

 private:
  mutable std::mutex mutex_;
  Section connections_;
  Section jobs_;
  // jobs_ itself once change_jobs made it, so that it may change in place.
  std::shared_ptr<IndexTriple> changeable_jobs_;
  std::map<std::string, Section> tables_;
  NameIndex apis_;
  NameIndex connectors_;
  std::optional<std::string> current_connection_;
  ConnectionObject default_sink_;
  std::optional<long long> last_connection_listing_;
};

ClientCache& client_cache();

}  // namespace brontel::catalog
