"""The resource families with the shapes the client reads."""
import json

import pytest

from .util import wait_until


def items(server, path, details=None):
    answer = server.call("GET", path, {"filter": json.dumps(details)} if details is not None else None)
    assert answer.code == "ok", answer.text
    return answer.data["items"]


def connection(server, name):
    return items(server, "/Connections", {"where": {"name": name}})[0]


def tables(server, connection_id):
    return items(server, "/MetadataInstances", {"where": {"source.id": connection_id, "sourceType": "SOURCE",
                                                          "is_deleted": False}, "limit": 999999})


# ---- connections -------------------------------------------------------------

def test_created_connection_loads_its_schema(sandbox_server):
    body = {"name": "shop-db", "database_type": "mysql", "connection_type": "source_and_target",
            "config": {"host": "127.0.0.1", "port": 3306, "database": "shop", "user": "root", "password": "pw"}}
    created = sandbox_server.call("POST", "/Connections", body=body)
    assert created.code == "ok"
    record = created.data
    assert record["loadFieldsStatus"] == "loading" and record["loadFieldErrMsg"] == ""
    assert "password" not in record["config"] and record["database_type"] == "MySQL"
    assert {"id": "query_by_advance_filter_function", "type": 11} in record["capabilities"]
    done = wait_until(lambda: (lambda d: d if d["loadFieldsStatus"] == "finished" else None)(
        sandbox_server.call("GET", "/Connections/" + record["id"]).data))
    assert done["status"] == "ready" and done["tableCount"] > 0
    names = {t["original_name"]: t["meta_type"] for t in tables(sandbox_server, record["id"])}
    assert names["shop-db"] == "database" and names["users"] == "table"


def test_update_keeps_a_stored_password_and_reloads(sandbox_server):
    body = {"name": "pw-db", "database_type": "MySQL", "config": {"host": "127.0.0.1", "password": "secret"}}
    record = sandbox_server.call("POST", "/Connections", body=body).data
    answer = sandbox_server.call("PATCH", "/Connections/" + record["id"],
                                 body={"id": record["id"], "config": dict(record["config"], host="localhost")})
    assert answer.data["config"]["host"] == "localhost" and answer.data["loadFieldsStatus"] == "loading"
    assert "password" not in answer.data["config"]
    state = sandbox_server.admin("GET", "/state")
    stored = next(c for c in state["connections"] if c["id"] == record["id"])
    assert stored["config"] == {"host": "localhost", "password": "secret"}
    wait_until(lambda: connection(sandbox_server, "pw-db")["loadFieldsStatus"] == "finished")


def test_failing_connection_ends_in_error(sandbox_server):
    body = {"name": "unreachable", "database_type": "PostgreSQL", "config": {"host": "db.invalid", "port": 5432}}
    record = sandbox_server.call("POST", "/Connections", body=body).data
    done = wait_until(lambda: (lambda d: d if d["loadFieldsStatus"] != "loading" else None)(
        sandbox_server.call("GET", "/Connections/" + record["id"]).data))
    assert (done["loadFieldsStatus"], done["status"]) == ("error", "invalid") and done["loadFieldErrMsg"]


@pytest.mark.parametrize("method, path, body, status, code", [
    ("POST", "/Connections", {"name": "mysql1", "database_type": "MySQL"}, 400, "Datasource.RepeatName"),
    ("POST", "/Connections", {"database_type": "MySQL"}, 400, "Datasource.NameRequired"),
    ("GET", "/Connections/" + "0" * 24, None, 404, "Datasource.NotFound"),
    ("PATCH", "/Connections/" + "0" * 24, {"name": "x"}, 404, "Datasource.NotFound"),
])
def test_connection_refusals(sandbox_server, method, path, body, status, code):
    answer = sandbox_server.call(method, path, body=body)
    assert (answer.status, answer.code) == (status, code)


def test_connection_used_by_a_task_is_not_deleted(sandbox_server):
    answer = sandbox_server.call("DELETE", "/Connections/" + connection(sandbox_server, "mysql1")["id"])
    assert answer.code == "Datasource.LinkJobs"
    spare = connection(sandbox_server, "kafka1")
    assert sandbox_server.call("DELETE", "/Connections/" + spare["id"]).code == "ok"
    assert tables(sandbox_server, spare["id"]) == []


def test_unfiltered_listing_and_lookup_by_id(sandbox_server):
    record = connection(sandbox_server, "mongo1")
    assert items(sandbox_server, "/Connections", {"where": {"id": record["id"]}})[0]["name"] == "mongo1"
    assert len(items(sandbox_server, "/Connections")) >= 7


# ---- metadata ----------------------------------------------------------------

def test_table_lookup_fields_and_nested_documents(sandbox_server):
    mongo = connection(sandbox_server, "mongo1")
    found = items(sandbox_server, "/MetadataInstances", {
        "where": {"source.id": mongo["id"], "meta_type": {"in": ["collection", "table", "view"]},
                  "is_deleted": False, "original_name": "users"},
        "fields": {"id": True, "original_name": True, "fields": True}, "limit": 1})
    assert len(found) == 1 and set(found[0]) == {"id", "original_name", "fields"}
    fields = sandbox_server.call("GET", "/MetadataInstances/" + found[0]["id"]).data["fields"]
    by_name = {f["field_name"]: f for f in fields}
    assert by_name["address"]["data_type"] == "DOCUMENT" and "address.city" in by_name
    assert by_name["id"]["primaryKey"] is True


def test_metadata_v3_tables_value_and_overview(sandbox_server):
    mysql = connection(sandbox_server, "mysql1")
    v3 = sandbox_server.call("POST", "/MetadataInstances/metadata/v3",
                             body={mysql["id"]: {"metaType": "table", "tableNames": ["orders"]}}).data
    record = v3[mysql["id"]][0]
    assert record["original_name"] == "orders" and record["qualifiedName"] and record["zibTable"]["primaryKeys"]
    listed = sandbox_server.call("GET", "/MetadataInstances/tablesValue", {"connectionId": mysql["id"]}).data
    assert {"tableName": "orders", "tableId": record["id"]} in listed
    overview = sandbox_server.call("GET", "/discovery/storage/overview/" + record["id"]).data
    keys = [f["name"] for f in overview["fields"] if f["primaryKey"]]
    assert keys == ["order_id"] and overview["fields"][0]["field_name"] == "order_id"


def test_node_schema_of_a_stored_task(sandbox_server):
    task = items(sandbox_server, "/Task", {"where": {"name": "orders_to_mongo"}})[0]
    source = task["dag"]["nodes"][0]
    schema = sandbox_server.call("GET", "/MetadataInstances/node/schema", {"nodeId": source["id"]}).data
    assert [s["original_name"] for s in schema] == ["orders"] and schema[0]["fields"]
    page = sandbox_server.call("GET", "/MetadataInstances/node/schemaPage", {"nodeId": source["id"]}).data
    assert page["total"] == 1
    missing = sandbox_server.call("GET", "/MetadataInstances/node/schema")
    assert (missing.status, missing.code) == (400, "InvalidParameter")


# ---- tasks -------------------------------------------------------------------

def new_task(server, name, **extra):
    document = {"editVersion": 1, "syncType": "sync", "name": name, "status": "edit",
                "dag": {"nodes": [], "edges": []}, "user_id": "u", "customId": "u", "createUser": "admin"}
    document.update(extra)
    return server.call("POST", "/Task", body=document)


def test_task_create_update_confirm(sandbox_server):
    created = new_task(sandbox_server, "t-life").data
    assert created["status"] == "edit" and len(created["id"]) == 24
    again = new_task(sandbox_server, "t-life")
    assert again.code == "Task.RepeatName"
    assert new_task(sandbox_server, "t-bad", dag={"nodes": "x"}).code == "Task.InvalidDag"
    updated = sandbox_server.call("PATCH", "/Task", body={"id": created["id"], "desc": "x", "status": "running"})
    assert updated.data["desc"] == "x" and updated.data["status"] == "edit"
    confirmed = sandbox_server.call("PATCH", "/Task/confirm/" + created["id"],
                                    body=dict(created, type="initial_sync", edges=[], nodes=[]))
    assert confirmed.code == "ok" and confirmed.data["status"] == "wait_start"
    assert confirmed.data["type"] == "initial_sync"


def test_task_copy_rename_and_delete(sandbox_server):
    original = new_task(sandbox_server, "t-copy").data
    copy = sandbox_server.call("PUT", "/Task/copy/" + original["id"]).data
    assert copy["name"] == "t-copy - Copy" and copy["id"] != original["id"] and copy["status"] == "edit"
    assert sandbox_server.call("PATCH", "/Task/rename/" + copy["id"], {"newName": "t-copy"}).code == "Task.RepeatName"
    renamed = sandbox_server.call("PATCH", "/Task/rename/" + copy["id"], {"newName": "t-renamed"})
    assert renamed.data["name"] == "t-renamed"
    deleted = sandbox_server.call("DELETE", "/Task/batchDelete", {"taskIds": copy["id"]})
    assert deleted.code == "ok" and deleted.data == [{"id": copy["id"], "code": "ok"}]
    assert sandbox_server.call("GET", "/Task/" + copy["id"]).status == 404


def test_task_listing_fields_and_name_search(sandbox_server):
    fields = ["syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime", "agentId",
              "statuses", "type", "desc", "stats"]
    listed = items(sandbox_server, "/Task", {"limit": 10000, "fields": {f: True for f in fields}})
    assert all(set(t) <= set(fields) for t in listed) and {"draft_flow", "users_copy"} <= {t["name"] for t in listed}
    found = items(sandbox_server, "/Task", {"order": "last_updated DESC", "limit": 20, "skip": 0,
                                            "where": {"name": {"like": "USERS", "options": "i"}}})
    assert [t["name"] for t in found] == ["users_copy"]


# ---- published APIs, verification, storage -----------------------------------

def test_publish_activate_unpublish_delete(sandbox_server):
    mysql = connection(sandbox_server, "mysql1")
    created = sandbox_server.call("POST", "/Modules", body={"name": "products_api", "basePath": "products_api",
                                                            "datasource": mysql["id"], "tableName": "products",
                                                            "status": "generating"}).data
    assert created["status"] == "generating"
    assert sandbox_server.call("PATCH", "/Modules", body={"id": created["id"], "status": "pending"}).code == "ok"
    active = sandbox_server.call("PATCH", "/Modules", body={"id": created["id"], "status": "active",
                                                            "tableName": "products"}).data
    assert active["status"] == "active"
    listed = sandbox_server.call("GET", "/Modules", {"order": "createAt DESC", "limit": 20, "skip": 0}).data["items"]
    assert listed[0]["name"] == "products_api"
    refused = sandbox_server.call("PATCH", "/Modules", body={"id": created["id"], "status": "published"})
    assert refused.code == "Modules.InvalidStatus" and refused.json()["message"]
    assert sandbox_server.call("DELETE", "/Modules/" + created["id"]).code == "ok"
    assert sandbox_server.call("DELETE", "/Modules/" + created["id"]).status == 404


def test_verification_runs_to_a_result(sandbox_server):
    flow = items(sandbox_server, "/Task", {"where": {"name": "orders_to_mongo"}})[0]
    inspect = sandbox_server.call("POST", "/Inspects", body={"flowId": flow["id"], "name": "v", "tasks": [],
                                                             "status": "waiting"}).data
    where = json.dumps({"id": inspect["id"]})
    started = sandbox_server.call("PUT", "/Inspects/update", {"where": where}, body={"status": "scheduling"})
    assert started.data == {"count": 1}
    details = {"where": {"inspect_id": inspect["id"]}}
    wait_until(lambda: items(sandbox_server, "/InspectResults", details)[0]["status"] == "done")
    assert items(sandbox_server, "/InspectResults", details)[0]["result"] == "passed"
    assert sandbox_server.call("DELETE", "/Inspects/" + inspect["id"]).code == "ok"


def test_default_sink_is_created_once(sandbox_server):
    assert sandbox_server.call("GET", "/mdb-instance-assigned").data is None
    created = sandbox_server.call("POST", "/mdb-instance-assigned/connection").data
    assert sandbox_server.call("GET", "/mdb-instance-assigned").data["connectionId"] == created
    assert sandbox_server.call("POST", "/mdb-instance-assigned/connection").data == created
    assert any(c["id"] == created for c in items(sandbox_server, "/Connections",
                                                 {"where": {"createType": {"$ne": "System"}}}))


def test_storage_caches_and_collectors(sandbox_server):
    storages = sandbox_server.call("GET", "/ExternalStorage/list").data["items"]
    assert [s["defaultStorage"] for s in storages].count(True) == 1
    made = sandbox_server.call("POST", "/ExternalStorage", body={"name": "zibtest-rocksdb", "type": "rocksdb",
                                                                 "uri": "/tmp/zibtest", "defaultStorage": False})
    assert made.data["name"] == "zibtest-rocksdb"
    assert sandbox_server.call("POST", "/shareCache", body={"name": "c2", "tableName": "orders"}).code == "ok"
    assert len(sandbox_server.call("GET", "/shareCache").data["items"]) == 2
    assert sandbox_server.call("GET", "/logcollector").data["items"][0]["name"]


def test_agents_and_connector_forms(sandbox_server):
    agents = sandbox_server.call("GET", "/agent").data["items"]
    assert {a["status"] for a in agents} == {"Running", "Stopped"}
    assert all(a["metric"]["systemInfo"]["ips"] for a in agents)
    assert sandbox_server.call("GET", "/agent/agentCount").data["agentRunningCount"] == 2
    details = {"where": {"tag": "All", "authentication": "All"}, "order": "name ASC"}
    connectors = sandbox_server.call("GET", "/DatabaseTypes/getDatabases", {"filter": json.dumps(details)}).data
    by_name = {c["name"]: c for c in connectors}
    assert list(by_name) == sorted(by_name) and {"MySQL", "PostgreSQL", "MongoDB", "Oracle", "Kafka", "CSV"} <= set(by_name)
    mysql = by_name["MySQL"]["properties"]["connection"]["properties"]
    assert len(mysql["timezone"]["enum"]) > 20 and mysql["host"]["required"] is True
    optional = mysql["OPTIONAL_FIELDS"]["properties"]
    assert isinstance(optional["deploymentMode"]["x-reactions"], list)
    assert optional["masterSlaveAddress"]["items"]["properties"]["space"]["type"] == "void"
    mq = {"where": {"tag": "MQ", "authentication": "All"}}
    assert [c["name"] for c in sandbox_server.call("GET", "/DatabaseTypes/getDatabases",
                                                   {"filter": json.dumps(mq)}).data] == ["Kafka"]
    oracle = by_name["Oracle"]["properties"]["connection"]["properties"]
    assert set(oracle["sid"]["x-reactions"]) == {"dependencies", "fulfill"}
