#pragma once
// External storage helpers, with the cached id of the default storage.
#include <optional>
#include <string>

#include "core/json_text.h"

namespace brontel::api {

// data.items of the storage list; an empty list when the server did not say "ok".
Json list_external_storages();

// The cached id when there is one; otherwise the id of the first storage
// marked defaultStorage, remembered for later calls. None when there is none.
std::optional<std::string> get_default_external_storage_id();
void set_default_external_storage_id();

// The cached id (none until found); clearing it makes the next call ask again.
std::optional<std::string> cached_default_external_storage_id();
void clear_default_external_storage_id();

// Creates the test storage "zibtest-rocksdb"; the answer is not looked at.
void create_rocksdb_cache();

}  // namespace brontel::api
