"""The enumerations and constants that scripts configure nodes and
pipelines with; every member is a plain text."""
from brontel.lib.help_decorator import help_decorate

__all__ = ["WriteMode", "SyncType", "DropType", "FilterType", "FilterMode", "VerifyMode", "upsert", "update",
           "no_drop", "drop_data", "drop_schema"]


@help_decorate("Enum, used to describe write mode for a row")
class WriteMode:
    updateOrInsert = "updateOrInsert"
    updateWrite = "updateWrite"
    updateIntoArray = "updateIntoArray"


@help_decorate("Enum, used to config job type")
class SyncType:
    initial = "initial_sync"
    cdc = "cdc"
    both = "initial_sync+cdc"


@help_decorate("Enum, used to config action before sync data")
class DropType:
    drop_table = "dropTable"
    remove_data = "removeData"
    keep_data = "keepData"


class FilterType:
    keep = "keep"
    delete = "delete"


class FilterMode:
    keep = "keep"
    delete = "delete"


@help_decorate("Enum, used to choose how a verification compares source and target")
class VerifyMode:
    count = "row_count"
    field = "field"
    pk = "jointField"
    hash = "hash"


upsert = "updateOrInsert"
update = "updateWrite"
no_drop = "no_drop"
drop_data = "drop_data"
drop_schema = "drop_schema"
