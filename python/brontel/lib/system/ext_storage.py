"""External storages and the cached id of the default one."""
from brontel._native import (clear_default_external_storage_id, create_rocksdb_cache,
                             get_default_external_storage_id, list_external_storages,
                             set_default_external_storage_id)


def default_external_storage_id():
    """The cached id of the default external storage (None until found)."""
    from brontel._native import cached_default_external_storage_id
    return cached_default_external_storage_id()


__all__ = ["list_external_storages", "get_default_external_storage_id", "set_default_external_storage_id",
           "create_rocksdb_cache", "clear_default_external_storage_id", "default_external_storage_id"]
