"""Builders of the platform's records with realistic server-side fields."""
from __future__ import annotations

import uuid

from . import connectors, schema
from .store import Store, config_of, iso_time, now_ms

SOURCE_ROLE = "source_and_target"


def validate_details(connection: dict, failing: bool) -> list[dict]:
    host = config_of(connection).get("host", "")
    checks = [("Check host and port", "CHECK_CONNECT"), ("Check user name and password", "CHECK_LOGIN"),
              ("Check database version", "CHECK_VERSION"), ("Check read privilege", "CHECK_READ")]
    details = []
    for index, (message, code) in enumerate(checks):
        broken = failing and index == 0
        details.append({
            "show_msg": message, "code": code, "required": True,
            "status": "failed" if broken else "passed",
            "fail_message": f"Unable to connect to {host or 'the server'}: name or service not known" if broken else None,
        })
        if broken:
            break
    return details


def new_connection(store: Store, body: dict, user_id: str) -> dict:
    """A connection record from a client's create request, with the server's fields."""
    record = dict(body)
    record.pop("id", None)
    database_type = connectors.canonical_type(record.get("database_type", ""))
    stamp = iso_time()
    record.update({
        "database_type": database_type,
        "connection_type": record.get("connection_type") or SOURCE_ROLE,
        "status": "testing", "loadFieldsStatus": "loading", "loadFieldErrMsg": "",
        "loadCount": 0, "tableCount": 0, "createType": record.get("createType") or "User",
        "pdkHash": record.get("pdkHash") or connectors.pdk_hash(database_type), "pdkType": "pdk",
        "capabilities": connectors.capabilities_of(database_type), "user_id": user_id,
        "createTime": stamp, "last_updated": stamp, "everLoadSchema": False,
    })
    record.setdefault("config", {})
    return store.add("connections", record)


def table_records(store: Store, connection: dict, names: list[str],
                  source_fields: list[dict] | None = None) -> list[dict]:
    """Table records of these names: fields by the table's name, or copied from `source_fields`."""
    database_type = connection.get("database_type", "")
    kind = "collection" if database_type.lower() == "mongodb" else "table"
    source = {"id": connection["id"], "_id": connection["id"], "name": connection["name"],
              "database_type": database_type, "connection_type": connection.get("connection_type")}
    stamp = iso_time()
    tables = []
    for index, name in enumerate(names):
        fields = (schema.field_records(name, database_type, store.new_id) if source_fields is None
                  else schema.copy_fields(source_fields, database_type, store.new_id))
        keys = [field["field_name"] for field in fields if field["primaryKey"]]
        table_id = store.new_id()
        tables.append({
            "id": table_id, "original_name": name, "name": name, "meta_type": kind,
            "sourceType": "SOURCE", "is_deleted": False, "createSource": "job_analyze",
            "qualifiedName": f"T_{database_type.lower()}_io_zib_api_PDK_{name}_{connection['id']}",
            "source": source, "connectionId": connection["id"], "fields": fields,
            "indices": [{"indexName": f"PK_{name}", "primaryKey": True, "unique": True,
                         "columns": [{"columnName": key, "columnIsAsc": True} for key in keys]}] if keys else [],
            "zibTable": {"id": name, "name": name, "primaryKeys": keys},
            "tableAttr": {"rows": 1000 + (index * 373) % 4000},
            "last_updated": stamp, "version": 1,
        })
    return tables


def database_record(store: Store, connection: dict) -> dict:
    """The record that stands for the connection's database itself."""
    return {"id": store.new_id(), "original_name": connection["name"], "name": connection["name"],
            "meta_type": "database", "sourceType": "SOURCE", "is_deleted": False,
            "qualifiedName": f"MC_{connection.get('database_type', '').lower()}_{connection['id']}",
            "source": {"id": connection["id"], "_id": connection["id"], "name": connection["name"],
                       "database_type": connection.get("database_type")},
            "connectionId": connection["id"], "fields": [], "last_updated": iso_time()}


def load_tables(store: Store, connection: dict, names: list[str] | None = None) -> None:
    """Replaces the connection's metadata with a freshly loaded schema.

    Tables that were there keep their row count; tables that tasks wrote
    keep their record as it is (fields copied from their source).
    """
    previous = {t["original_name"]: t for t in store.tables_of(connection["id"]) if t.get("meta_type") != "database"}
    names = names if names is not None else (list(previous) or list(schema.DEFAULT_TABLES))
    store.remove_tables_of(connection["id"], keep_contents=True)
    store.add("metadata", database_record(store, connection))
    for table in table_records(store, connection, names):
        name = table["original_name"]
        before = previous.get(name)
        if before is not None and (connection["id"], name) in store.contents:
            table = before
        elif before is not None and isinstance(before.get("tableAttr"), dict):
            table["tableAttr"] = dict(before["tableAttr"])
        # Written once here, so that even the first large listing is cheap.
        store.add("metadata", table).text()
    for key in [key for key in store.contents if key[0] == connection["id"] and key[1] not in names]:
        del store.contents[key]
    connection.update({"loadCount": len(names), "tableCount": len(names), "loadFieldsStatus": "finished",
                       "loadFieldErrMsg": "", "everLoadSchema": True, "last_updated": iso_time()})


def node_id() -> str:
    return str(uuid.uuid4())


def table_node(connection: dict, table: str, sink: bool = False) -> dict:
    node = {"id": node_id(), "name": table, "type": "table", "tableName": table, "tableNames": table,
            "connectionId": connection["id"], "databaseType": connection["database_type"],
            "isFilter": False, "nodeConfig": {}, "attrs": _node_attrs(connection)}
    if sink:
        node.update({"existDataProcessMode": "keepData", "writeStrategy": "updateOrInsert",
                     "updateConditionFields": ["id"]})
    return node


def database_node(connection: dict, tables: list[str] | None, sink: bool = False) -> dict:
    node = {"id": node_id(), "name": connection["name"], "type": "database",
            "connectionId": connection["id"], "databaseType": connection["database_type"],
            "nodeConfig": {}, "attrs": _node_attrs(connection)}
    if not sink:
        node.update({"tableNames": tables or [], "migrateTableSelectType": "custom" if tables else "expression",
                     "tableExpression": ".*"})
    else:
        node["existDataProcessMode"] = "keepData"
    return node


def _node_attrs(connection: dict) -> dict:
    return {"connectionName": connection["name"], "connectionType": connection.get("connection_type"),
            "pdkHash": connection.get("pdkHash"), "pdkType": "pdk", "accessNodeProcessId": "",
            "position": [0, 0]}


def task_record(name: str, sync_type: str, run_type: str, nodes: list[dict], user: dict,
                status: str = "edit") -> dict:
    stamp = now_ms()
    edges = [{"source": a["id"], "target": b["id"]} for a, b in zip(nodes, nodes[1:])]
    return {
        "name": name, "syncType": sync_type, "type": run_type, "status": status,
        "dag": {"edges": edges, "nodes": nodes}, "createTime": iso_time(stamp), "last_updated": iso_time(stamp),
        "user_id": user["id"], "customId": user["id"], "createUser": user["username"], "desc": "",
        "listtags": [], "statuses": [], "attrs": {}, "editVersion": stamp, "crontabExpressionFlag": False,
        "stats": {}, "agentId": None, "startTime": None,
    }
