"""The catalogue of server objects: listings, lookups by number, id, short id
or name, and one variable per connection (named here by every connection
listing, so that ``from brontel.lib import *`` brings them along; each is
made when first used)."""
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
    for module_name in (__name__, "brontel.lib"):
        module = _sys.modules.get(module_name)
        if module is not None:
            names.update((set(vars(module)) | set(getattr(module, "__all__", ()))) - _published)
    return names


def _publish(names):
    """Names the listing's variables here and in brontel.lib; a variable bound
    by an earlier listing gives way to this listing's."""
    fresh = [name for name in names if name not in _published]
    _published.update(fresh)
    listed = set(names)
    for module_name in (__name__, "brontel.lib"):
        module = _sys.modules.get(module_name)
        if module is None:
            continue
        namespace = module.__dict__
        for name in namespace.keys() & listed:
            del namespace[name]
        namespace.setdefault("__all__", []).extend(fresh)


def _variable(module_globals, name):
    """The connection variable `name`, kept in `module_globals` from now on."""
    value = _catalog.connection_variable(name) if name in _published else None
    if value is None:
        raise AttributeError(f"module {module_globals['__name__']!r} has no attribute {name!r}")
    module_globals[name] = value
    return value


def __getattr__(name):
    return _variable(globals(), name)


def __dir__():
    return sorted(set(globals()) | _published)


_publish(list(_catalog.connection_bindings()))
