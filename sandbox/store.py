"""In-memory records of the platform, one collection per resource."""
from __future__ import annotations

import os
import time
from datetime import datetime, timezone
from typing import Any, Iterable

from .jsontext import CachedJson

# Records listed by the thousand keep their JSON text between changes.
REMEMBERED = ("connections", "metadata")
COLLECTIONS = (
    "users", "agents", "connectors", "connections", "metadata", "tasks", "modules",
    "inspects", "inspect_results", "external_storages", "log_collectors", "share_caches",
)


def now_ms() -> int:
    return int(time.time() * 1000)


def iso_time(ms: int | None = None) -> str:
    ms = now_ms() if ms is None else ms
    moment = datetime.fromtimestamp(ms / 1000.0, tz=timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"


def config_of(connection: dict) -> dict:
    """A connection's settings, or none when a client sent something else."""
    config = connection.get("config")
    return config if isinstance(config, dict) else {}


class IdMaker:
    """24-hex-digit ids laid out like database object ids: time, process, counter.

    The counter sits in the last six digits, so short ids stay unique.
    """

    def __init__(self) -> None:
        self._process = os.urandom(5).hex()
        self._counter = int.from_bytes(os.urandom(3), "big")

    def __call__(self) -> str:
        self._counter = (self._counter + 1) % 0x1000000
        return f"{int(time.time()):08x}{self._process}{self._counter:06x}"


class Store:
    def __init__(self) -> None:
        self.new_id = IdMaker()
        self.collections: dict[str, dict[str, dict]] = {name: {} for name in COLLECTIONS}
        # Tables of each connection, by connection id, for the common lookup.
        self.tables_by_connection: dict[str, dict[str, dict]] = {}
        self.logs: dict[str, list[dict]] = {}
        self.samples: dict[str, dict] = {}
        # Rows of tables that tasks wrote, by (connection id, table name): dataflow.TableContent.
        self.contents: dict[tuple[str, str], Any] = {}
        # Connection ids and names whose agent tests fail.
        self.failing_connections: set[str] = set()
        # What tests make tasks do once started, by task name: behaviours.TaskBehaviour.
        self.task_behaviours: dict[str, Any] = {}
        self.default_sink: dict[str, str] = {}
        self.tokens: dict[str, dict] = {}

    def __getitem__(self, name: str) -> dict[str, dict]:
        return self.collections[name]

    def add(self, collection: str, record: dict) -> dict:
        if not record.get("id"):
            record = {"id": self.new_id(), **{k: v for k, v in record.items() if k != "id"}}
        if collection in REMEMBERED and not isinstance(record, CachedJson):
            record = CachedJson(record)
        self.collections[collection][record["id"]] = record
        if collection == "metadata":
            source_id = (record.get("source") or {}).get("id", "")
            self.tables_by_connection.setdefault(source_id, {})[record["id"]] = record
        return record

    def get(self, collection: str, record_id) -> dict | None:
        # Ids come from client documents and may be of any JSON type.
        return self.collections[collection].get(record_id) if isinstance(record_id, str) else None

    def remove(self, collection: str, record_id: str) -> dict | None:
        record = self.collections[collection].pop(record_id, None)
        if record is not None and collection == "metadata":
            source_id = (record.get("source") or {}).get("id", "")
            self.tables_by_connection.get(source_id, {}).pop(record_id, None)
            self.contents.pop((source_id, record.get("original_name")), None)
        return record

    def find(self, collection: str, **conditions: Any) -> dict | None:
        for record in self.collections[collection].values():
            if all(record.get(key) == value for key, value in conditions.items()):
                return record
        return None

    def tables_of(self, connection_id) -> Iterable[dict]:
        if not isinstance(connection_id, str):
            return ()
        return self.tables_by_connection.get(connection_id, {}).values()

    def remove_tables_of(self, connection_id: str, keep_contents: bool = False) -> None:
        for table_id in list(self.tables_by_connection.pop(connection_id, {})):
            self.collections["metadata"].pop(table_id, None)
        if not keep_contents:
            for key in [key for key in self.contents if key[0] == connection_id]:
                del self.contents[key]

    def connection_named(self, name: str) -> dict | None:
        return self.find("connections", name=name)

    def is_failing(self, connection: dict) -> bool:
        host = str(config_of(connection).get("host", ""))
        marked = {connection.get("id"), connection.get("name")} & self.failing_connections
        # Hosts under the reserved ".invalid" domain never resolve.
        return bool(marked) or host.endswith(".invalid")

    def clear(self) -> None:
        self.__init__()
