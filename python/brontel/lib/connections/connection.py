"""The connection handle, a table's fields and `desc_table`."""
from enum import Enum

from brontel._native.connection import Connection, desc_table, get_table_fields
from brontel.lib.help_decorator import help_decorate


@help_decorate("Enum, used to describe a connection readable or writeable")
class ConnectionType(str, Enum):
    source = "source"
    target = "target"
    both = "source_and_target"


__all__ = ["Connection", "ConnectionType", "desc_table", "get_table_fields"]
