"""Simulated agents running tasks, at a fast time scale."""
import json
import time

import pytest

from .util import wait_until

pytestmark = pytest.mark.sandbox(time_scale=50)
MEASURED = ["inputInsertTotal", "outputInsertTotal", "snapshotStartAt", "snapshotDoneAt", "snapshotRowTotal",
            "tableTotal", "snapshotTableTotal", "replicateLag", "outputQps"]


def connection(server, name):
    return server.call("GET", "/Connections", {"filter": json.dumps({"where": {"name": name}})}).data["items"][0]


def table_node(record, table):
    return {"id": f"node-{record['name']}-{table}-{time.monotonic_ns()}", "type": "table", "tableName": table,
            "name": table, "connectionId": record["id"], "databaseType": record["database_type"],
            "attrs": {"connectionName": record["name"]}}


def make_task(server, name, source, target, run_type, table="orders"):
    nodes = [table_node(connection(server, source), table), table_node(connection(server, target), table)]
    document = {"name": name, "syncType": "sync", "type": run_type, "status": "edit",
                "dag": {"nodes": nodes, "edges": [{"source": nodes[0]["id"], "target": nodes[1]["id"]}]}}
    return server.call("POST", "/Task", body=document).data


def task(server, task_id):
    return server.call("GET", "/Task/" + task_id).data


def watch_statuses(server, task_id, until, timeout=10.0):
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        status = task(server, task_id)["status"]
        if not seen or seen[-1] != status:
            seen.append(status)
        if status in until:
            return seen
        time.sleep(0.005)
    raise AssertionError(f"statuses seen: {seen}")


def is_subsequence(part, whole):
    remaining = iter(whole)
    return all(item in remaining for item in part)


def sample(server, record):
    now = int(time.time() * 1000)
    body = {"totalData": {"uri": "/api/measurement/query/v2", "param": {
        "startAt": now - 300000, "endAt": now, "samples": {"data": {
            "endAt": now, "fields": MEASURED, "type": "instant",
            "tags": {"taskId": record["id"], "taskRecordId": record.get("taskRecordId"), "type": "task"}}}}}}
    answer = server.call("POST", "/measurement/batch", body=body)
    assert answer.code == "ok"
    return answer.data["totalData"]["data"]["samples"]["data"]


def logs(server, record, levels, size=100):
    body = {"levels": levels, "order": "desc", "page": 1, "pageSize": size, "taskId": record["id"],
            "taskRecordId": record.get("taskRecordId"), "start": 0, "end": int(time.time() * 1000) + 1000}
    return server.call("POST", "/MonitoringLogs/query", body=body).data["items"]


def start(server, task_id):
    return server.call("PUT", "/Task/batchStart", {"taskIds": task_id})


def test_initial_sync_runs_to_complete(sandbox_server):
    record = make_task(sandbox_server, "run-initial", "mysql1", "pg1", "initial_sync")
    assert start(sandbox_server, record["id"]).data == [{"id": record["id"], "code": "ok"}]
    seen = watch_statuses(sandbox_server, record["id"], {"complete", "error"})
    assert seen[-1] == "complete" and is_subsequence(seen, ["scheduled", "wait_run", "running", "complete"])
    done = task(sandbox_server, record["id"])
    assert len(done["taskRecordId"]) == 24 and done["attrs"]["milestone"]["SNAPSHOT"]["status"] == "FINISH"
    assert [sub["status"] for sub in done["statuses"]] == ["complete"]
    measured = sample(sandbox_server, done)[0]
    assert measured["snapshotRowTotal"] == measured["outputInsertTotal"] > 0
    assert measured["snapshotDoneAt"] >= measured["snapshotStartAt"] > 0
    assert measured["tableTotal"] == measured["snapshotTableTotal"] == 1
    totals = sandbox_server.call("POST", "/task/auto-inspect-totals", body={"id": record["id"]}).data
    assert totals["totals"] == measured["outputInsertTotal"] and totals["diffRecords"] == 0
    warnings = logs(sandbox_server, done, ["WARN"])
    assert any("[Auto Retry]" in entry["message"] for entry in warnings)
    assert {entry["level"] for entry in logs(sandbox_server, done, ["info", "warn"])} == {"INFO", "WARN"}


def test_cdc_task_keeps_running_until_stopped(sandbox_server):
    record = make_task(sandbox_server, "run-cdc", "mysql1", "mongo1", "initial_sync+cdc")
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    running = task(sandbox_server, record["id"])
    assert running["status"] == "running" and running["attrs"]["milestone"]["CDC"]["status"] == "FINISH"
    first = sample(sandbox_server, running)[0]["inputInsertTotal"]
    wait_until(lambda: sample(sandbox_server, running)[0]["inputInsertTotal"] > first)
    assert sample(sandbox_server, running)[0]["replicateLag"] > 0
    assert any("incremental start succeed" in e["message"] for e in logs(sandbox_server, running, "info"))
    relations = sandbox_server.call("POST", "/task-console/relations", body={"taskId": record["id"]}).data
    assert {r["type"] for r in relations} == {"connHeartbeat", "logCollector"}
    refused = sandbox_server.call("PATCH", "/Task/batchRenew", {"taskIds": record["id"]})
    assert refused.code == "Task.StatusIsRunning"
    assert sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "False"}).code == "ok"
    seen = watch_statuses(sandbox_server, record["id"], {"stop"})
    assert seen == ["stopping", "stop"] or seen == ["stop"]
    assert sandbox_server.call("PATCH", "/Task/batchRenew", {"taskIds": record["id"]}).code == "ok"
    assert "taskRecordId" not in task(sandbox_server, record["id"])
    assert sample(sandbox_server, running) == []


def test_oracle_source_logs_log_miner_start(sandbox_server):
    record = make_task(sandbox_server, "run-oracle", "oracle1", "pg1", "cdc")
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    messages = [e["message"] for e in logs(sandbox_server, task(sandbox_server, record["id"]), ["INFO"], 1000)]
    assert any("add log miner sql" in m for m in messages)
    sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "True"})
    watch_statuses(sandbox_server, record["id"], {"stop"})


def test_task_on_failing_connection_ends_in_error(sandbox_server):
    record = make_task(sandbox_server, "run-broken", "legacy-db", "pg1", "initial_sync", table="customers")
    start(sandbox_server, record["id"])
    assert watch_statuses(sandbox_server, record["id"], {"error", "complete"})[-1] == "error"
    errors = logs(sandbox_server, task(sandbox_server, record["id"]), ["ERROR"])
    assert "legacy-db" in errors[0]["message"]


def test_schedule_limit(sandbox_server):
    every = sandbox_server.call("GET", "/Task").data["items"]
    active = sum(1 for t in every if t["status"] in ("scheduled", "wait_run", "running")
                 and t.get("syncType") != "connHeartbeat")
    sandbox_server.configure(scheduleLimit=active + 1)
    try:
        first = make_task(sandbox_server, "limit-1", "mysql1", "pg1", "cdc")
        second = make_task(sandbox_server, "limit-2", "mysql1", "pg1", "cdc")
        assert start(sandbox_server, first["id"]).data[0]["code"] == "ok"
        refused = start(sandbox_server, second["id"])
        assert refused.code == "ok" and refused.data == [{"id": second["id"], "code": "Task.ScheduleLimit"}]
        assert task(sandbox_server, second["id"])["status"] == "edit"
        sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": first["id"], "force": "True"})
        watch_statuses(sandbox_server, first["id"], {"stop"})
    finally:
        sandbox_server.configure(scheduleLimit=50)


def test_stopping_a_task_that_is_not_running_is_refused(sandbox_server):
    record = make_task(sandbox_server, "not-running", "mysql1", "pg1", "initial_sync")
    answer = sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "False"})
    assert answer.code == "Task.StatusNotRunning" and answer.json()["data"][0]["id"] == record["id"]


def test_agent_services_through_proxy(sandbox_server):
    mysql = connection(sandbox_server, "mysql1")
    data = sandbox_server.call("POST", "/proxy/call", body={"className": "QueryDataBaseDataService",
                                                           "method": "getData", "args": [mysql["id"], "users"]}).data
    assert data["tableInfo"]["numOfRows"] > 0 and data["sampleData"][0]["id"] == 1
    record = make_task(sandbox_server, "preview-me", "mysql1", "pg1", "initial_sync")
    preview = sandbox_server.call("POST", "/proxy/call", body={
        "className": "TaskPreviewService", "method": "preview", "args": [json.dumps(record), None, 1]}).data
    nodes = [n["id"] for n in record["dag"]["nodes"]]
    assert list(preview["nodeResult"]) == nodes and preview["nodeResult"][nodes[1]]["data"][0]["order_id"] == 1
    schema = sandbox_server.call("POST", "/proxy/call", body={
        "className": "DiscoverSchemaService", "method": "discoverSchema", "nodeId": nodes[0],
        "args": [mysql["id"], {"nodeId": nodes[0]}]})
    assert schema.code == "ok" and schema.data["nodeId"] == nodes[0]
    unknown = sandbox_server.call("POST", "/proxy/call", body={"className": "Nope", "method": "x", "args": []})
    assert unknown.code == "Proxy.MethodNotFound"
    broken = connection(sandbox_server, "legacy-db")
    failed = sandbox_server.call("POST", "/proxy/call", body={"className": "QueryDataBaseDataService",
                                                             "method": "getData", "args": [broken["id"], "x"]})
    assert failed.code == "Datasource.ConnectFailed"


def test_restarted_cdc_task_resumes_the_change_stream(sandbox_server):
    record = make_task(sandbox_server, "run-resume", "mysql1", "pg1", "initial_sync+cdc")
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    first_run = task(sandbox_server, record["id"])
    done_at = sample(sandbox_server, first_run)[0]["snapshotDoneAt"]
    sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "True"})
    watch_statuses(sandbox_server, record["id"], {"stop"})
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    resumed = task(sandbox_server, record["id"])
    assert resumed["taskRecordId"] == first_run["taskRecordId"]
    assert sample(sandbox_server, resumed)[0]["snapshotDoneAt"] == done_at
    sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "True"})
    watch_statuses(sandbox_server, record["id"], {"stop"})
