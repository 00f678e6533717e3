"""Measurements, monitoring logs and the remote calls to agent services."""
from __future__ import annotations

from aiohttp import web

from .. import dataflow, schema
from ..context import json_body, sandbox_of
from ..envelope import ApiError, bad_request, not_found, ok, parse_json
from .common import check_dag

PREVIEW_ROWS = 5


def _object(value, what: str) -> dict:
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise bad_request(f"{what} must be an object")
    return value


def _samples(store, query: dict) -> list[dict]:
    """The latest sample of the task named by the query's tags, as a one-record list."""
    tags = _object(query.get("tags"), "tags")
    fields = query.get("fields")
    if fields is not None and not (isinstance(fields, list) and all(isinstance(f, str) for f in fields)):
        raise bad_request("fields must be a list of names")
    task_id = tags.get("taskId")
    sample = store.samples.get(task_id) if isinstance(task_id, str) else None
    if sample is None or (tags.get("taskRecordId") and tags["taskRecordId"] != sample.get("taskRecordId")):
        return []
    return [{name: sample.get(name) for name in fields or list(sample)}]


async def measurement_batch(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    answer = {}
    for key, query in body.items():
        param = _object(_object(query, f"measurement query {key}").get("param"), "param")
        samples = _object(param.get("samples"), "samples")
        found = {name: _samples(store, _object(sample, name)) for name, sample in samples.items()}
        answer[key] = {"code": "ok", "data": {"samples": found}}
    return ok(answer)


def _whole(body: dict, name: str, default):
    value = body.get(name, default)
    if value is None:
        return None
    try:
        return int(value)
    except (TypeError, ValueError):
        raise bad_request(f"{name} must be a whole number") from None


async def monitoring_logs(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    levels = body.get("levels") or []
    levels = [levels] if isinstance(levels, str) else levels
    if not isinstance(levels, list):
        raise bad_request("levels must be a level word or a list of them")
    page, size = max(_whole(body, "page", 1), 1), max(_whole(body, "pageSize", 20), 0)
    start, end = _whole(body, "start", None), _whole(body, "end", None)
    wanted = {str(level).upper() for level in levels}
    record_id = body.get("taskRecordId")
    task_id = body.get("taskId")
    entries = [e for e in store.logs.get(task_id if isinstance(task_id, str) else "", [])
               if (not wanted or e["level"] in wanted) and (not record_id or e["taskRecordId"] == record_id)
               and (start is None or e["timestamp"] >= start) and (end is None or e["timestamp"] <= end)]
    if str(body.get("order", "desc")).lower() == "desc":
        entries = entries[::-1]
    first = (page - 1) * size
    return ok({"items": entries[first:first + size], "total": len(entries)})


def _table_sample(store, connection_id: str, table_name: str) -> dict:
    connection = store.get("connections", connection_id)
    if connection is None:
        raise not_found("Datasource", connection_id)
    if store.is_failing(connection):
        raise ApiError("Datasource.ConnectFailed", f"cannot connect to {connection['name']}")
    table = next((t for t in store.tables_of(connection_id) if t["original_name"] == table_name), None)
    if table is None:
        raise not_found("Table", table_name)
    rows = dataflow.rows_of(table)
    return {"tableInfo": {"numOfRows": rows, "tableName": table_name},
            "sampleData": dataflow.sample(store, connection_id, table_name, min(rows, schema.SAMPLE_SIZE))}


def _discover_schema(store, args: list, node_id: str | None) -> dict:
    connection_id = args[0] if args else None
    connection = store.get("connections", str(connection_id))
    if connection is None:
        raise not_found("Datasource", str(connection_id))
    tables = [t for t in store.tables_of(connection["id"]) if t.get("meta_type") != "database"]
    return {"nodeId": node_id, "connectionId": connection["id"], "tableCount": len(tables),
            "schemas": [{"name": t["original_name"], "fields": t["fields"]} for t in tables[:1]]}


def _preview(store, args: list) -> dict:
    if not args or not isinstance(args[0], str):
        raise bad_request("preview needs the task document as JSON text")
    task = parse_json(args[0], "the task document", "InvalidParameter")
    check_dag(task)
    dag = task.get("dag") or {}
    results, rows = {}, []
    incoming = {edge.get("target") for edge in dag.get("edges", [])}
    for node in dag.get("nodes", []):
        if node.get("id") not in incoming and node.get("connectionId"):
            table = node.get("tableName") or next(iter(node.get("tableNames") or []), "")
            found = next((t for t in store.tables_of(node["connectionId"]) if t["original_name"] == table), None)
            rows = schema.sample_rows(found["fields"], PREVIEW_ROWS) if found else []
        # Processing stages pass the sampled records through unchanged.
        results[node.get("id")] = {"data": rows, "nodeName": node.get("name")}
    return {"taskId": task.get("id"), "nodeResult": results}


async def proxy_call(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    service, method, args = body.get("className"), body.get("method"), body.get("args") or []
    if not isinstance(args, list):
        raise bad_request("args must be a list")
    if (service, method) == ("QueryDataBaseDataService", "getData"):
        if len(args) < 2:
            raise bad_request("getData needs a connection id and a table name")
        return ok(_table_sample(store, str(args[0]), str(args[1])))
    if (service, method) == ("DiscoverSchemaService", "discoverSchema"):
        return ok(_discover_schema(store, args, body.get("nodeId")))
    if (service, method) == ("TaskPreviewService", "preview"):
        return ok(_preview(store, args))
    raise ApiError("Proxy.MethodNotFound", f"no agent service {service}.{method}", status=404)


ROUTES = [
    ("POST", "/measurement/batch", measurement_batch),
    ("POST", "/MonitoringLogs/query", monitoring_logs),
    ("POST", "/proxy/call", proxy_call),
]
