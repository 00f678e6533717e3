/*
 * Holds the listed sections and a few settings of the session behind one mutex. Getters hand out
 * shared pointers to const data, so a reader keeps what it took even after a setter swaps in
 * something newer. Setters of the large sections only exchange pointers under the lock and pass
 * the old section to release_in_background after unlocking. change_jobs edits the jobs section
 * instead of replacing it.
 */
#include "catalog/client_cache.h"

#include <utility>

#include "core/thread_pool.h"

namespace brontel::catalog {

ClientCache::ClientCache() { reset(); }

Section ClientCache::connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

void ClientCache::set_connections(Section section) {
  Section replaced;
  {
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(connections_, std::move(section));
  }
  release_in_background(std::move(replaced));
}

Section ClientCache::jobs() const {
  const std::lock_guard lock(mutex_);
  return jobs_;
}

void ClientCache::set_jobs(Section section) {
  Section replaced;
  {
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(jobs_, std::move(section));
    // It still points at the section just replaced; if kept, the next change_jobs could edit that
    // one and leave jobs_ untouched.
    changeable_jobs_ = nullptr;
  }
  release_in_background(std::move(replaced));
}

void ClientCache::change_jobs(const std::function<void(IndexTriple&)>& change) {
  Section replaced;
  {
    const std::lock_guard lock(mutex_);
    // jobs_ and changeable_jobs_ are its only holders unless a reader took
    // it. A listing no reader holds is taken over as it is: every section
    // is made changeable and only then handed out as const.
    if (!changeable_jobs_ && jobs_ && jobs_.use_count() == 1) {
      // No reader can join meanwhile, since jobs() waits for this lock. Both members now hold the
      // section, so its count is 2 and the next change needs no copy.
      changeable_jobs_ = std::const_pointer_cast<IndexTriple>(jobs_);
    } else if (!changeable_jobs_ || jobs_.use_count() > 2) {
      // Reached when there is no section yet, or when a reader holds it: both members plus one
      // reader make 3. The copy goes into both members and the reader keeps the old section.
      changeable_jobs_ = std::make_shared<IndexTriple>(jobs_ ? *jobs_ : IndexTriple());
      replaced = std::exchange(jobs_, changeable_jobs_);
    }
    // Runs under the lock, which is not recursive: the callback must not call this cache.
    change(*changeable_jobs_);
  }
  release_in_background(std::move(replaced));
}

Section ClientCache::tables(const std::string& connection_id) const {
  const std::lock_guard lock(mutex_);
  const auto found = tables_.find(connection_id);
  return found == tables_.end() ? nullptr : found->second;
}

void ClientCache::set_tables(const std::string& connection_id, Section section) {
  Section replaced;
  {
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(tables_[connection_id], std::move(section));
  }
  release_in_background(std::move(replaced));
}

std::map<std::string, Section> ClientCache::all_tables() const {
  const std::lock_guard lock(mutex_);
  return tables_;
}

NameIndex ClientCache::apis() const {
  const std::lock_guard lock(mutex_);
  return apis_;
}

void ClientCache::set_apis(NameIndex apis) {
  const std::lock_guard lock(mutex_);
  apis_ = std::move(apis);
}

NameIndex ClientCache::connectors() const {
  const std::lock_guard lock(mutex_);
  return connectors_;
}

void ClientCache::put_connectors(std::vector<OrderedIndex::Entry> summaries) {
  const std::lock_guard lock(mutex_);
  // Readers may hold the current index, so additions go into a copy. The pointer is not null,
  // because reset() starts it with an empty index.
  auto updated = std::make_shared<OrderedIndex>(*connectors_);
  updated->reserve(updated->size() + summaries.size());
  for (auto& [key, summary] : summaries) updated->assign(std::move(key), std::move(summary));
  connectors_ = std::move(updated);
}

std::optional<std::string> ClientCache::current_connection() const {
  const std::lock_guard lock(mutex_);
  return current_connection_;
}

void ClientCache::set_current_connection(const std::string& connection_id) {
  const std::lock_guard lock(mutex_);
  current_connection_ = connection_id;
}

ConnectionObject ClientCache::default_sink() const {
  const std::lock_guard lock(mutex_);
  return default_sink_;
}

void ClientCache::set_default_sink(ConnectionObject sink) {
  const std::lock_guard lock(mutex_);
  default_sink_ = std::move(sink);
}

bool ClientCache::claim_connection_listing(long long second) {
  const std::lock_guard lock(mutex_);
  // After second 100 is claimed, 100 and 99 are refused and 101 passes.
  if (last_connection_listing_ && second <= *last_connection_listing_) return false;
  last_connection_listing_ = second;
  return true;
}

void ClientCache::reset() {
  const std::lock_guard lock(mutex_);
  connections_ = nullptr;
  jobs_ = nullptr;
  changeable_jobs_ = nullptr;
  tables_.clear();
  apis_ = std::make_shared<OrderedIndex>();
  connectors_ = std::make_shared<OrderedIndex>();
  current_connection_.reset();
  default_sink_ = nullptr;
  last_connection_listing_.reset();
}

ClientCache& client_cache() {
  // Lives until the process ends: freeing a large catalogue at exit is wasted time.
  static ClientCache* const cache = new ClientCache;
  return *cache;
}

}  // namespace brontel::catalog
