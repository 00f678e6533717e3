"""The demo data set and bulk generators for large listings."""
from __future__ import annotations

import json

from . import connectors, dataflow, records
from .simulator import empty_sample, mark_milestone, write_log
from .store import Store, iso_time, now_ms

DEMO_CONNECTIONS = [
    # name, type, settings, tables
    ("mysql1", "MySQL", {"host": "127.0.0.1", "port": 3306, "database": "shop", "user": "root",
                         "timezone": ""}, ["users", "orders", "products", "order_items"]),
    ("pg1", "PostgreSQL", {"host": "127.0.0.1", "port": 5432, "database": "warehouse", "schema": "public",
                           "user": "postgres", "logPluginName": "pgoutput"}, ["users", "orders"]),
    ("mongo1", "MongoDB", {"isUri": True, "uri": "mongodb://127.0.0.1:27017/app", "ssl": False},
     ["users", "orders", "audit_log"]),
    ("oracle1", "Oracle", {"host": "127.0.0.1", "port": 1521, "thinType": "SID", "sid": "ORCL",
                           "schema": "SALES", "user": "sales", "logPluginName": "logMiner"}, ["orders", "products"]),
    ("kafka1", "Kafka", {"nameSrvAddr": "127.0.0.1:9092", "mqTopicString": "orders,users"}, ["orders", "users"]),
    ("csv1", "CSV", {"protocol": "local", "filePathString": "/data/exports", "fileEncoding": "UTF-8"},
     ["products"]),
    ("legacy-db", "MySQL", {"host": "legacy.invalid", "port": 3306, "database": "old", "user": "root"},
     ["customers"]),
]


def add_connection(store: Store, name: str, database_type: str, config: dict, tables: list[str],
                   user: dict, created_ms: int, create_type: str = "User") -> dict:
    connection = records.new_connection(store, {"name": name, "database_type": database_type,
                                                "config": dict(config), "createType": create_type}, user["id"])
    failing = store.is_failing(connection)
    stamp = iso_time(created_ms)
    connection.update({"status": "invalid" if failing else "ready", "createTime": stamp, "last_updated": stamp,
                       "response_body": {"validate_details": records.validate_details(connection, failing)}})
    if failing:
        connection.update({"loadFieldsStatus": "error", "loadFieldErrMsg": "Unable to connect to the database"})
    else:
        records.load_tables(store, connection, tables)
        connection["last_updated"] = stamp
    return connection


def seed_users(store: Store) -> dict:
    return store.add("users", {"username": "admin", "email": "admin@example.com", "role": 1,
                               "createTime": iso_time(), "accountStatus": 1, "emailVerified": True})


def seed_agents(store: Store) -> None:
    for index, (name, status, cpus) in enumerate([("agent-local-01", "Running", 8), ("agent-local-02", "Running", 4),
                                                    ("agent-standby", "Stopped", 4)]):
        store.add("agents", {
            "processId": f"agent-process-{index + 1}", "name": name, "status": status, "version": "v3.5.0",
            "hostname": f"host-{index + 1}", "deployTime": iso_time(), "pingTime": now_ms(),
            "metric": {"systemInfo": {"ips": ["127.0.0.1"], "cpus": cpus, "totalmem": cpus * 4 * 1024 ** 3,
                                      "hostname": f"host-{index + 1}", "os": "linux", "workDir": "/opt/agent",
                                      "process_id": f"agent-process-{index + 1}"},
                       "cpuUsage": 0.12 * (index + 1), "memoryRate": 0.4},
        })


def seed_demo(store: Store) -> None:
    user = seed_users(store)
    seed_agents(store)
    for connector in connectors.all_connectors():
        store.add("connectors", connector)
    base = now_ms() - 3600_000
    by_name = {}
    for offset, (name, database_type, config, tables) in enumerate(DEMO_CONNECTIONS):
        by_name[name] = add_connection(store, name, database_type, config, tables, user, base + offset * 60_000)
    add_connection(store, "__zib_heartbeat_store", "MongoDB", {"isUri": True, "uri": "mongodb://127.0.0.1/hb"},
                   [], user, base, create_type="System")
    _seed_tasks(store, user, by_name)
    _seed_services(store, by_name)


def _seed_tasks(store: Store, user: dict, c: dict) -> None:
    mysql1, pg1, mongo1 = c["mysql1"], c["pg1"], c["mongo1"]
    demo = [
        ("mysql_to_pg", "migrate", "initial_sync+cdc", [records.database_node(mysql1, ["users", "orders"]),
                                                         records.database_node(pg1, None, sink=True)], "wait_start"),
        ("orders_to_mongo", "sync", "initial_sync", [records.table_node(mysql1, "orders"),
                                                      records.table_node(mongo1, "orders", sink=True)], "complete"),
        ("users_copy", "sync", "initial_sync+cdc", [records.table_node(mysql1, "users"),
                                                     records.table_node(pg1, "users", sink=True)], "stop"),
        ("legacy_import", "sync", "initial_sync", [records.table_node(c["legacy-db"], "customers"),
                                                    records.table_node(pg1, "customers", sink=True)], "error"),
        ("draft_flow", "sync", "initial_sync", [records.table_node(pg1, "orders"),
                                                 records.table_node(mongo1, "orders", sink=True)], "edit"),
    ]
    for name, sync_type, run_type, nodes, status in demo:
        task = store.add("tasks", records.task_record(name, sync_type, run_type, nodes, user, status))
        if status in ("complete", "stop", "error"):
            _past_run(store, task)


def _past_run(store: Store, task: dict) -> None:
    """The milestones, measurements and logs that an earlier run left behind."""
    task["taskRecordId"] = store.new_id()
    task["statuses"] = [{"id": store.new_id(), "type": task["syncType"], "status": task["status"]}]
    ended = now_ms() - 600_000
    write_log(store, task, "INFO", f"Task {task['name']} started")
    mark_milestone(task, "DEDUCTION", "FINISH")
    if task["status"] == "error":
        mark_milestone(task, "DATA_NODE_INIT", "ERROR")
        write_log(store, task, "ERROR", "Data node init failed: cannot connect to the source, "
                                        "name or service not known")
        return
    for step in ("DATA_NODE_INIT", "TABLE_INIT", "SNAPSHOT"):
        mark_milestone(task, step, "FINISH")
    # The numbers of an initial sync of the task's graph: its targets exist and hold those rows already.
    read, written = dataflow.totals(store, task)
    tables = len(dataflow.build_plan(store, task).sources)
    sample = store.samples[task["id"]] = empty_sample(task)
    sample.update({"tableTotal": tables, "createTableTotal": 0, "snapshotTableTotal": tables,
                   "snapshotRowTotal": read, "snapshotInsertRowTotal": read, "inputInsertTotal": read,
                   "outputInsertTotal": written, "snapshotStartAt": ended - 5000, "snapshotDoneAt": ended,
                   "initialCompleteTime": ended, "snapshotDoneCost": 5000, "outputQpsMax": written // 5,
                   "outputQpsAvg": written / 5})
    write_log(store, task, "INFO", "Initial sync completed")
    if task["type"] == "initial_sync+cdc":
        mark_milestone(task, "CDC", "FINISH")
        write_log(store, task, "INFO", "incremental start succeed, source: " + task["dag"]["nodes"][0]["attrs"]
                  ["connectionName"])
    write_log(store, task, "INFO", f"Task {task['name']} {'completed' if task['status'] == 'complete' else 'stopped'}")


def _seed_services(store: Store, c: dict) -> None:
    for offset, (name, connection, table, status) in enumerate([("users_api", c["mysql1"], "users", "active"),
                                                                 ("orders_api", c["pg1"], "orders", "pending")]):
        fields = next(t for t in store.tables_of(connection["id"]) if t["original_name"] == table)["fields"]
        store.add("modules", {
            "name": name, "basePath": name, "apiVersion": "v1", "apiType": "defaultApi", "status": status,
            "datasource": connection["id"], "connectionId": connection["id"], "connectionName": connection["name"],
            "tableName": table, "tablename": table, "fields": fields, "path": f"/api/v1/{name}",
            "paths": [], "createAt": iso_time(now_ms() - (2 - offset) * 60_000), "listtags": [],
        })
    store.add("external_storages", {"name": "Default storage", "type": "mongodb", "defaultStorage": True,
                                    "uri": "mongodb://127.0.0.1:27017/orvane_cache", "status": "ready"})
    store.add("share_caches", {"name": "users_cache", "connectionId": c["mysql1"]["id"], "tableName": "users",
                               "status": "running", "maxMemory": 500, "cacheKeys": "id"})
    store.add("log_collectors", {"name": "mysql1 log collector", "connectionIds": [c["mysql1"]["id"]],
                                 "status": "running", "syncType": "logCollector"})


# ---- bulk seeding ----------------------------------------------------------

def owner(store: Store) -> dict:
    return next(iter(store["users"].values()), None) or seed_users(store)


def seed_connections(store: Store, count: int, prefix: str = "conn", database_type: str = "MySQL") -> list[str]:
    user = owner(store)
    base = now_ms() - count * 1000
    names = []
    for index in range(count):
        name = f"{prefix}{index + 1}"
        connection = records.new_connection(store, {"name": name, "database_type": database_type,
                                                    "config": {"host": "127.0.0.1", "port": 3306,
                                                               "database": f"db{index + 1}", "user": "root"}},
                                            user["id"])
        stamp = iso_time(base + index * 1000)
        connection.update({"status": "ready", "loadFieldsStatus": "finished", "createTime": stamp,
                           "last_updated": stamp})
        connection.text()  # written now, so that the first large listing is cheap too
        names.append(name)
    return names


def seed_tasks(store: Store, count: int, prefix: str = "task") -> list[str]:
    user = owner(store)
    connections = [c for c in store["connections"].values() if c.get("createType") != "System"][:2]
    if len(connections) < 2:
        raise ValueError("seeding tasks needs two connections")
    states = ("edit", "stop", "complete", "error", "wait_start")
    names = []
    for index in range(count):
        name = f"{prefix}{index + 1}"
        nodes = [records.table_node(connections[0], "users"), records.table_node(connections[1], "users", True)]
        store.add("tasks", records.task_record(name, "sync", "initial_sync", nodes, user, states[index % len(states)]))
        names.append(name)
    return names


def seed_tables(store: Store, connection_name: str, count: int, prefix: str = "table_") -> int:
    connection = store.connection_named(connection_name)
    if connection is None:
        raise ValueError(f"no connection named {connection_name}")
    names = [f"{prefix}{index + 1:05d}" for index in range(count)]
    records.load_tables(store, connection, names)
    return len(names)


# ---- state files -----------------------------------------------------------

def load_state(store: Store, document: dict) -> dict:
    """Adds the records of a state document; returns the count per collection."""
    if not isinstance(document, dict):
        raise ValueError("a state document is a JSON object of collections")
    counts = {}
    for collection, items in document.items():
        if collection not in store.collections:
            raise ValueError(f"unknown collection {collection!r}")
        if not isinstance(items, list) or not all(isinstance(item, dict) for item in items):
            raise ValueError(f"collection {collection!r} must be a list of objects")
        for item in items:
            store.add(collection, dict(item))
        counts[collection] = len(items)
    return counts


def load_state_file(store: Store, path: str) -> dict:
    with open(path, encoding="utf-8") as handle:
        try:
            document = json.load(handle)
        except ValueError as error:
            raise ValueError(f"{path} is not valid JSON: {error}") from None
    return load_state(store, document)


def dump_state(store: Store) -> dict:
    return {name: list(items.values()) for name, items in store.collections.items()}
