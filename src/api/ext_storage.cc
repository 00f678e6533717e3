/*
 * Finds the default external storage and keeps its id in a process-wide cache guarded by a mutex.
 * A lookup answers from the cache when it can; otherwise it reads the storage list, stores the
 * first match and returns it. Clearing the cache forces the next lookup to ask the server.
 */
#include "api/ext_storage.h"

#include <mutex>

#include "api/common_api.h"
#include "net/errors.h"

namespace brontel::api {
namespace {

// Guards default_storage_id; every read and write of it goes through the two helpers that take
// this lock.
std::mutex cache_mutex;
std::optional<std::string> default_storage_id;

void store_id(std::optional<std::string> id) {
  std::lock_guard lock(cache_mutex);
  default_storage_id = std::move(id);
}

}  // namespace

Json list_external_storages() {
  const ValueOk answer = ExternalStorageApi().get_all_external_storages();
  if (!answer.ok) return JsonArray();
  const Json* items = net::find_path(answer.value, {"data", "items"});
  // A good answer without data.items throws here, while the default lookup below treats the same
  // case as none.
  if (items == nullptr) {
    throw net::MissingField("/ExternalStorage/list", "data.items", "the external storage list has no data.items");
  }
  return *items;
}

std::optional<std::string> cached_default_external_storage_id() {
  std::lock_guard lock(cache_mutex);
  return default_storage_id;
}

void clear_default_external_storage_id() { store_id(std::nullopt); }

std::optional<std::string> get_default_external_storage_id() {
  // The lock is released before the request, so threads that find the cache empty at once may each
  // ask the server, and the last store wins.
  if (auto cached = cached_default_external_storage_id(); cached && !cached->empty()) return cached;
  const ValueOk answer = ExternalStorageApi().get_all_external_storages();
  if (!answer.ok) return std::nullopt;
  const Json* items = net::find_path(answer.value, {"data", "items"});
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const Json& storage : items->get_array()) {
    const Json* is_default = net::find_path(storage, {"defaultStorage"});
    const Json* id = net::find_path(storage, {"id"});
    // Only a boolean true marks the default; the text "true" or the number 1 is passed over, as is
    // a storage without an id.
    if (is_default == nullptr || !is_default->is_bool() || !is_default->get_bool() || id == nullptr) continue;
    std::string found = text_of(*id);
    store_id(found);
    return found;
  }
  return std::nullopt;
}

// A cached id is found first and stored again, so clear the cache beforehand to pick up a changed
// default.
void set_default_external_storage_id() { store_id(get_default_external_storage_id()); }

void create_rocksdb_cache() {
  (void)ExternalStorageApi().create_external_storage(JsonObject{
      {"name", "zibtest-rocksdb"}, {"type", "rocksdb"}, {"uri", "/tmp/zibtest"}, {"defaultStorage", false}});
}

}  // namespace brontel::api
