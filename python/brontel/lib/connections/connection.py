"""The connection handle, a table's fields and `desc_table`."""
from enum import Enum

from brontel._native import register_method_help
from brontel._native.connection import Connection, desc_table, get_table_fields
from brontel.lib.help_decorator import help_decorate


@help_decorate("Enum, used to describe a connection readable or writeable")
class ConnectionType(str, Enum):
    source = "source"
    target = "target"
    both = "source_and_target"


for _name, _desc, _args, _res in [
    ("__init__", "__init__ method", "id or connection, connection can be a dict, or Object has a to_dict() method", None),
    ("save", "save a connection in helvar system", None, None),
    ("exists", "static method, used to check whether a connection exists", "connection name", "whether exists, bool"),
    ("list", "static method, used to list all connections", None, "connection list, list"),
    ("get", "get a connection, by it's id or name", "id or name, using kargs", "a connection/None if not exists, Connection"),
    ("test", "test a connection", None, "whether connection valid, bool"),
]:
    register_method_help("Connection", _name, _desc, _args, _res)

__all__ = ["Connection", "ConnectionType", "desc_table", "get_table_fields"]
