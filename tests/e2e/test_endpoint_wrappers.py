"""Each endpoint wrapper's request as the sandbox logged it, and its result
shape, in both modes. One script runs every case; a marker request before
each case separates the log into the requests of each case."""
import json

import pytest

from server_fixtures import (access_server, clean_server, own_query, reported, run_server_script,  # noqa: F401
                             server_config)

TASK_FIELDS = ["syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime", "agentId",
               "statuses", "type", "desc", "stats"]
SEARCH_FIELDS = ["id", "name", "status", "last_updated", "createTime", "user_id", "startTime", "agentId", "statuses",
                 "type", "desc", "listtags", "syncType", "stoppingTime", "pingTime", "canForceStopping",
                 "currentEventTimestamp", "crontabExpressionFlag", "crontabExpression", "crontabScheduleMsg",
                 "lastStartDate", "functionRetryStatus", "taskRetryStatus", "shareCdcStop", "shareCdcStopMessage",
                 "taskRetryStartTime", "errorEvents", "syncStatus", "restartFlag", "attrs"]
USER_CONNECTIONS_WHERE = {"createType": {"$ne": "System"}}


def dumps(value):
    return json.dumps(value)


def fields(names):
    return {name: True for name in names}


# (name, call, [(method, path, query or None, body or None)], result check)
# Calls and expectations are formatted with the ids the script found first.
CASES = [
    ("agents", "AgentApi().get_all_agents()", [("GET", "/agent", {}, None)],
     lambda r, ids: isinstance(r, list) and r),
    ("running_agents", "AgentApi().get_running_agents()", [("GET", "/agent", {}, None)],
     lambda r, ids: r and all(str(a["status"]).lower() == "running" for a in r)),
    ("agent_count", "AgentApi().get_agent_count()", [("GET", "/agent/agentCount", {}, None)],
     lambda r, ids: isinstance(r[0], int) and r[1] is True),
    ("connectors", "DatabaseTypesApi().get_all_connectors()",
     [("GET", "/DatabaseTypes/getDatabases",
       {"filter": dumps({"where": {"tag": "All", "authentication": "All"}, "order": "name ASC"})}, None)],
     lambda r, ids: isinstance(r, list) and "pdkHash" in r[0]),
    ("default_sink", "MdbInstanceAssignedApi().get_mdb_instance_assigned()",
     [("GET", "/mdb-instance-assigned", {}, None)], lambda r, ids: isinstance(r, str)),
    ("create_default_sink", "MdbInstanceAssignedApi().create_mdb_instance_assigned()",
     [("POST", "/mdb-instance-assigned/connection", {}, None)], lambda r, ids: isinstance(r, str) and r),
    ("log_collectors", "LogCollectorApi().get_all_log_collectors()", [("GET", "/logcollector", {}, None)],
     lambda r, ids: isinstance(r, list)),
    ("share_caches", "ShareCacheApi().get_all_share_caches()", [("GET", "/shareCache", {}, None)],
     lambda r, ids: isinstance(r, list)),
    ("create_share_cache", "ShareCacheApi().create_share_cache({{'name': 'cache-é'}})",
     [("POST", "/shareCache", {}, {"name": "cache-é"})], lambda r, ids: r["name"] == "cache-é"),
    ("storages", "ExternalStorageApi().get_all_external_storages()", [("GET", "/ExternalStorage/list", {}, None)],
     lambda r, ids: r[1] is True and r[0]["code"] == "ok"),
    ("default_storage_cached",
     "(clear_default_external_storage_id(), get_default_external_storage_id(), get_default_external_storage_id())",
     [("GET", "/ExternalStorage/list", {}, None)], lambda r, ids: r[1] and r[1] == r[2]),
    ("rocksdb_cache", "create_rocksdb_cache()",
     [("POST", "/ExternalStorage", {}, {"name": "zibtest-rocksdb", "type": "rocksdb", "uri": "/tmp/zibtest",
                                        "defaultStorage": False})], lambda r, ids: r is None),
    ("get_connections", "ConnectionsApi().get_connections(5, 1)",
     [("GET", "/Connections", {"filter": dumps({"limit": 5, "skip": 1, "order": "last_updated DESC", "noSchema": 1,
                                                "where": USER_CONNECTIONS_WHERE})}, None)],
     lambda r, ids: isinstance(r, list) and len(r) <= 5),
    ("connection_by_id", "ConnectionsApi().get_connection('{conn}', 'ignored')",
     [("GET", "/Connections", {"filter": dumps({"where": {"id": "{conn}"}})}, None)],
     lambda r, ids: r["id"] == ids["conn"]),
    ("connection_by_name", "ConnectionsApi().get_connection('', '{conn_name}')",
     [("GET", "/Connections", {"filter": dumps({"where": {"name": "{conn_name}"}})}, None)],
     lambda r, ids: r["name"] == ids["conn_name"]),
    ("connection_none", "ConnectionsApi().get_connection(connection_name='no such connection')",
     [("GET", "/Connections", {"filter": dumps({"where": {"name": "no such connection"}})}, None)],
     lambda r, ids: r is None),
    ("list_connections", "ConnectionsApi().list_connections()", [("GET", "/Connections", {}, None)],
     lambda r, ids: "items" in r),
    ("connection_envelope", "ConnectionsApi().get_connection_by_id('{conn}')",
     [("GET", "/Connections/{conn}", {}, None)], lambda r, ids: r["code"] == "ok" and r["data"]["id"] == ids["conn"]),
    ("filter_data_sources", "DataSourceApi().filter_data_sources('{conn_name}', 5, 0)",
     [("GET", "/Connections", {"filter": dumps({"order": "last_updated DESC", "limit": 5, "noSchema": 1, "skip": 0,
                                                "where": dict(USER_CONNECTIONS_WHERE,
                                                              name={"like": "{conn_name}", "options": "i"})})},
       None)], lambda r, ids: r[1] is True and "items" in r[0]),
    ("data_sources_ignore_error", "DataSourceApi().get_all_data_sources_ignore_error()",
     [("GET", "/Connections", {"filter": dumps({"order": "last_updated DESC", "limit": 20, "noSchema": 1, "skip": 0,
                                                "where": USER_CONNECTIONS_WHERE})}, None)],
     lambda r, ids: "items" in r),
    ("update_without_id", "DataSourceApi().update_data_source({{'name': 'x'}})", [],
     lambda r, ids: r == (None, False)),
    ("get_data_source", "DataSourceApi().get_data_source('{conn}')", [("GET", "/Connections/{conn}", {}, None)],
     lambda r, ids: r[1] is True and r[0]["id"] == ids["conn"]),
    ("missing_data_source", "DataSourceApi().get_data_source('ffffffffffffffffffffffff')",
     [("GET", "/Connections/ffffffffffffffffffffffff", {}, None)],
     lambda r, ids: r[1] is False and r[0]["code"] != "ok"),
    ("tables", "MetadataInstanceApi().get_metadata_instance('{conn}')",
     [("GET", "/MetadataInstances", {"filter": dumps({"where": {"source.id": "{conn}", "sourceType": "SOURCE",
                                                                "is_deleted": False}, "limit": 999999})}, None)],
     lambda r, ids: any(t["id"] == ids["table"] for t in r)),
    ("table_id", "MetadataInstanceApi().get_table_id('{table_name}', '{conn}')",
     [("GET", "/MetadataInstances", {"filter": dumps({
         "where": {"source.id": "{conn}", "meta_type": {"in": ["collection", "table", "view"]}, "is_deleted": False,
                   "original_name": "{table_name}"},
         "fields": {"id": True, "original_name": True, "fields": True}, "limit": 1})}, None)],
     lambda r, ids: r == ids["table"]),
    ("fields", "MetadataInstanceApi().get_fields_instance_by_id('{table}')",
     [("GET", "/MetadataInstances/{table}", {}, None)], lambda r, ids: isinstance(r, list) and r),
    ("table_metadata", "MetadataInstanceApi().get_table_metadata('{conn}', '{table_name}')",
     [("POST", "/MetadataInstances/metadata/v3", {},
       {"{conn}": {"metaType": "table", "tableNames": ["{table_name}"]}})],
     lambda r, ids: r["original_name"] == ids["table_name"]),
    ("tables_value", "MetadataInstanceApi().get_table_value('{conn}')",
     [("GET", "/MetadataInstances/tablesValue", {"connectionId": "{conn}"}, None)], lambda r, ids: isinstance(r, list)),
    ("fields_value", "MetadataInstanceApi().get_fields_value('{table}')",
     [("GET", "/discovery/storage/overview/{table}", {}, None)], lambda r, ids: isinstance(r, list)),
    ("schema_page", "MetadataInstanceApi().schema_page('n-1')",
     [("GET", "/MetadataInstances/node/schemaPage", {"nodeId": "n-1"}, None)], lambda r, ids: "items" in r),
    ("all_tasks", "TaskApi().get_all_tasks()",
     [("GET", "/Task", {"filter": dumps({"limit": 10000, "fields": fields(TASK_FIELDS)})}, None)],
     lambda r, ids: any(t["id"] == ids["task"] for t in r)),
    ("filter_tasks", "TaskApi().filter_tasks_by_name('{task_name}', 3, 1)",
     [("GET", "/Task", {"filter": dumps({"order": "last_updated DESC", "limit": 3, "fields": fields(SEARCH_FIELDS),
                                         "skip": 1, "where": {"name": {"like": "{task_name}", "options": "i"}}})},
       None)], lambda r, ids: isinstance(r, list)),
    ("heartbeat_tasks", "TaskApi().list_heartbeat_tasks()",
     [("GET", "/Task", {"filter": dumps({"order": "createTime DESC", "limit": 1000, "skip": 0,
                                         "where": {"syncType": "connHeartbeat"}})}, None)],
     lambda r, ids: isinstance(r, list)),
    ("task_by_name", "TaskApi().get_task_by_name('{task_name}')",
     [("GET", "/Task", {"filter": '{"where":{"name":{"like":"{task_pattern}"}}}'}, None)],
     lambda r, ids: r["id"] == ids["task"]),
    ("task_by_other_case", "TaskApi().get_task_id_by_name('{task_name}'.upper())",
     [("GET", "/Task", None, None)], lambda r, ids: r is None),
    ("task_by_id", "TaskApi().get_task_by_id('{task}')", [("GET", "/Task/{task}", {}, None)],
     lambda r, ids: r["id"] == ids["task"]),
    ("unknown_task", "TaskApi().get_task_by_id('ffffffffffffffffffffffff')",
     [("GET", "/Task/ffffffffffffffffffffffff", {}, None)], lambda r, ids: r is None),
    ("relations", "TaskApi().get_task_relations('{task}')",
     [("POST", "/task-console/relations", {}, {"taskId": "{task}"})], lambda r, ids: isinstance(r, list)),
    ("create_existing", "TaskApi().create_task({{'name': '{task_name}', 'desc': 'again'}})",
     [("POST", "/Task", {}, {"name": "{task_name}", "desc": "again"}), ("GET", "/Task", None, None),
      ("PATCH", "/Task", {}, {"name": "{task_name}", "desc": "again", "id": "{task}"})],
     lambda r, ids: r[1] is True and r[0]["id"] == ids["task"] and r[0]["desc"] == "again"),
    ("stop_forced", "TaskApi().stop_task('{task}', force=True)",
     [("PUT", "/Task/batchStop", {"taskIds": "{task}", "force": "True"}, None)], lambda r, ids: isinstance(r, bool)),
    ("reset", "TaskApi().reset_task('{task}')", [("PATCH", "/Task/batchRenew", {"taskIds": "{task}"}, None)],
     lambda r, ids: isinstance(r, bool)),
    ("rename", "TaskApi().rename_task('{task}', '{task_name} é')",
     [("PATCH", "/Task/rename/{task}", {"newName": "{task_name} é"}, None)],
     lambda r, ids: r[1] is True and r[0]["name"] == ids["task_name"] + " é"),
    ("copy", "TaskApi().copy_task('{task}')", [("PUT", "/Task/copy/{task}", {}, None)],
     lambda r, ids: r[1] is True and r[0]["id"] != ids["task"]),
    ("logs", "TaskApi().get_task_logs('ERROR', 5, '{task}', 'rec', 1, 2)",
     [("POST", "/MonitoringLogs/query", {}, {"levels": ["ERROR"], "order": "desc", "page": 1, "pageSize": 5,
                                              "taskId": "{task}", "taskRecordId": "rec", "start": 1, "end": 2})],
     lambda r, ids: r[1] is True),
    ("preview_table", "TaskApi().preview_task('{conn}', '{table_name}')",
     [("POST", "/proxy/call", {}, {"className": "QueryDataBaseDataService", "method": "getData",
                                   "args": ["{conn}", "{table_name}"]})], lambda r, ids: "code" in r),
    ("inspect_totals", "InspectApi().post({{'id': '{task}'}})",
     [("POST", "/task/auto-inspect-totals", {}, {"id": "{task}"})], lambda r, ids: r is False or "code" in r),
    ("api_servers", "ApiServersApi().get_all_api_servers()",
     [("GET", "/Modules", {"order": "createAt DESC", "limit": "20", "skip": "0"}, None)],
     lambda r, ids: isinstance(r, list)),
    ("unpublish", "ApiServersApi().unpublish('ffffffffffffffffffffffff', 't1')",
     [("PATCH", "/Modules", {}, {"id": "ffffffffffffffffffffffff", "tablename": "t1", "status": "pending"})],
     lambda r, ids: r[1] is False and "message" in r[0]),
    ("activate", "ApiServersApi().activate('ffffffffffffffffffffffff', 't1')",
     [("PATCH", "/Modules", {}, {"id": "ffffffffffffffffffffffff", "status": "active", "tableName": "t1"})],
     lambda r, ids: r[1] is False and "message" in r[0]),
    ("verify_update", "DataVerifyApi().update_data_verify('v1', 'scheduling')",
     [("PUT", "/Inspects/update", {"where": dumps({"id": "v1"})}, {"status": "scheduling"})],
     lambda r, ids: isinstance(r[0], dict) and isinstance(r[1], bool)),
    ("verify_results", "DataVerifyApi().get_data_verify_results('v1')",
     [("GET", "/InspectResults", {"filter": dumps({"where": {"inspect_id": "v1"}})}, None)],
     lambda r, ids: r[1] is True),
    ("verify_delete", "DataVerifyApi().delete_data_verify('v1')", [("DELETE", "/Inspects/v1", {}, None)],
     lambda r, ids: isinstance(r[0], dict)),
]

SCRIPT = """
from brontel.lib.backend_apis.common import *
from brontel.lib.backend_apis.connections import ConnectionsApi
from brontel.lib.backend_apis.dataSource import DataSourceApi
from brontel.lib.backend_apis.metadataInstance import MetadataInstanceApi
from brontel.lib.backend_apis.task import TaskApi
from brontel.lib.backend_apis.apiServers import ApiServersApi
from brontel.lib.backend_apis.dataVerify import DataVerifyApi
from brontel.lib.request import InspectApi
from brontel.lib.system.ext_storage import *

conn, table = next((c, t) for c in ConnectionsApi().get_connections()
                   for t in MetadataInstanceApi().get_metadata_instance(c["id"]) if t.get("meta_type") != "database")
task = TaskApi().get_all_tasks()[0]
ids = {"conn": conn["id"], "conn_name": conn["name"], "table": table["id"], "table_name": table["original_name"],
       "task": task["id"], "task_name": task["name"]}
report(ids)
results = {}
for name, call in CASES:
    req.get("/zz-case/" + name)
    try:
        results[name] = eval(call.format(**ids))
    except Exception as error:
        results[name] = "raised " + type(error).__name__ + ": " + str(error)
report(results)
"""


def format_deep(value, ids):
    if isinstance(value, str):
        for name, text in ids.items():
            value = value.replace("{" + name + "}", text)
        return value
    if isinstance(value, dict):
        return {format_deep(k, ids): format_deep(v, ids) for k, v in value.items()}
    if isinstance(value, list):
        return [format_deep(item, ids) for item in value]
    return value


def requests_by_case(entries):
    cases, current = {}, None
    for entry in entries:
        if entry["kind"] != "http":
            continue
        if entry["path"].startswith("/zz-case/"):
            current = entry["path"][len("/zz-case/"):]
            cases[current] = []
        elif current is not None:
            cases[current].append(entry)
    return cases


def test_every_wrapper_sends_its_request_and_shapes_its_result(clean_server, run_server_script):
    calls = [(name, call) for name, call, _, _ in CASES]
    result = run_server_script(f"CASES = {calls!r}\n" + SCRIPT, timeout=120)
    assert result.status == 0, result.stdout + result.stderr
    ids, results = reported(result)
    # The name lookup's pattern escapes ".", "(" and ")" with two backslashes.
    ids["task_pattern"] = "".join("\\\\" + c if c in ".()" else c for c in json.dumps(ids["task_name"])[1:-1])
    sent = requests_by_case(clean_server.requests())
    failures = []
    for name, _, expected_requests, check in CASES:
        entries = sent.get(name, [])
        got = [(e["method"], e["path"]) for e in entries]
        want = [(method, format_deep(path, ids)) for method, path, _, _ in expected_requests]
        if got != want:
            failures.append(f"{name}: sent {got}, expected {want}")
            continue
        for entry, (_, _, query, body) in zip(entries, expected_requests):
            if query is not None and own_query(entry) != format_deep(query, ids):
                failures.append(f"{name}: query {own_query(entry)} != {format_deep(query, ids)}")
            if body is not None and entry["json"] != format_deep(body, ids):
                failures.append(f"{name}: body {entry['json']} != {format_deep(body, ids)}")
        value = results[name]
        if isinstance(value, list) and name in TUPLE_RESULTS:
            value = tuple(value)
        if isinstance(value, str) and value.startswith("raised "):
            failures.append(f"{name}: {value}")
        elif not check(value, ids):
            failures.append(f"{name}: unexpected result {str(value)[:300]}")
    assert not failures, "\n".join(failures)


# Results that Python sees as tuples (they come back through JSON as lists).
TUPLE_RESULTS = {"update_without_id"}


def test_task_name_lookup_matches_dots_and_parentheses_literally(clean_server, run_server_script):
    clean_server.clear_requests()
    result = run_server_script(
        "from brontel.lib.backend_apis.task import TaskApi\n"
        "api = TaskApi()\n"
        "made = [api.create_task({'name': n})[1] for n in ('job.v1(a)', 'jobXv1(a)', 'JOB.V1(A)')]\n"
        "found = api.get_task_by_name('job.v1(a)')\n"
        "report([made, found['name'], api.get_task_id_by_name('job.v1') is None])\n")
    assert result.status == 0, result.stderr
    assert reported(result)[0] == [[True, True, True], "job.v1(a)", True]
    lookup = [e for e in clean_server.requests(path="/Task") if e["method"] == "GET"][-2]
    assert json.loads(own_query(lookup)["filter"]) == {"where": {"name": {"like": "job\\.v1\\(a\\)"}}}
    if clean_server.mode == "cloud":
        # The filter is part of the path: it comes before the signed run and is not signed.
        assert lookup["unsigned"] == ["filter"]
