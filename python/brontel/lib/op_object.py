"""The catalogue of server objects: listings, lookups by number, id, short id
or name, and one variable per connection (bound here by every connection
listing, so that ``from brontel.lib import *`` brings them along)."""
import builtins as _builtins
import sys as _sys

from brontel._native import catalog as _catalog
from brontel._native.catalog import (QuickDataSourceMigrateJob, client_cache, get_all_jobs, get_connection,
                                     get_index_type, get_obj, get_signature_v, get_table, match_line,
                                     op_object_command_class, show_agents, show_apis, show_connections,
                                     show_connectors, show_datasources, show_dbs, show_flows, show_jobs, show_tables)

__all__ = ["QuickDataSourceMigrateJob", "client_cache", "get_all_jobs", "get_connection", "get_index_type", "get_obj",
           "get_signature_v", "get_table", "match_line", "op_object_command_class", "show_agents", "show_apis",
           "show_connections", "show_connectors", "show_datasources", "show_dbs", "show_flows", "show_jobs",
           "show_tables"]

_OWN_NAMES = frozenset(__all__)
# Names of the interactive shell itself, its input and output history included.
_SHELL_NAMES = frozenset({"In", "Out", "get_ipython", "exit", "quit", "_", "__", "___", "_i", "_ii", "_iii", "_ih",
                          "_oh", "_dh"})


# The connection variables bound into the modules below so far.
_published = set()


def _reserved_names():
    """The program's own names, which connection variables never replace."""
    names = set(dir(_builtins)) | _OWN_NAMES | _SHELL_NAMES
    lib = _sys.modules.get("brontel.lib")
    if lib is not None:
        names.update(set(getattr(lib, "__all__", ())) - _published)
    return names


def _publish(bindings):
    """Binds the listing's variables here and in brontel.lib."""
    for module_name in (__name__, "brontel.lib"):
        module = _sys.modules.get(module_name)
        if module is None:
            continue
        module.__dict__.update(bindings)
        exported = module.__dict__.setdefault("__all__", [])
        known = set(exported)
        exported.extend(name for name in bindings if name not in known)
    _published.update(bindings)


_publish(_catalog.connection_bindings())
