"""Table metadata: listings, fields, node schemas and storage overviews."""
from __future__ import annotations

from aiohttp import web

from ..context import json_body, params, required_param, sandbox_of
from ..envelope import bad_request, ok, ok_items
from ..filters import Query
from .common import record_or_404


async def list_metadata(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    query = Query.from_text(params(request).get("filter"))
    source_id = (query.details.get("where") or {}).get("source.id")
    # The connection's own index answers the common lookup without a full scan.
    candidates = store.tables_of(source_id) if isinstance(source_id, str) else store["metadata"].values()
    items, total = query.page(candidates)
    return await ok_items(request, items, total)


def _table(request: web.Request) -> dict:
    return record_or_404(request, "metadata", "MetadataInstance")


async def get_metadata(request: web.Request) -> web.Response:
    return ok(_table(request))


def _node_tables(request: web.Request) -> list[dict]:
    """The tables that the node with the asked id reads or writes in a stored task."""
    store = sandbox_of(request).store
    node_id = required_param(request, "nodeId")
    for task in store["tasks"].values():
        for node in (task.get("dag") or {}).get("nodes", []):
            if node.get("id") != node_id:
                continue
            names = node.get("tableNames") if node.get("type") == "database" else node.get("tableName")
            names = [names] if isinstance(names, str) else list(names or [])
            return [t for t in store.tables_of(node.get("connectionId", ""))
                    if t.get("meta_type") != "database" and (not names or t["original_name"] in names)]
    return []


async def node_schema(request: web.Request) -> web.Response:
    return ok(_node_tables(request))


async def node_schema_page(request: web.Request) -> web.Response:
    tables = _node_tables(request)
    return ok({"items": tables, "total": len(tables)})


async def metadata_v3(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    answer = {}
    for connection_id, wanted in body.items():
        if not isinstance(wanted, dict):
            raise bad_request(f"the request for {connection_id} must be an object")
        names = wanted.get("tableNames") or []
        if not isinstance(names, list):
            raise bad_request("tableNames must be a list")
        answer[connection_id] = [t for t in store.tables_of(connection_id)
                                 if t.get("meta_type") != "database" and (not names or t["original_name"] in names)]
    return ok(answer)


async def tables_value(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    connection_id = required_param(request, "connectionId")
    return ok([{"tableName": t["original_name"], "tableId": t["id"]}
               for t in store.tables_of(connection_id) if t.get("meta_type") != "database"])


async def storage_overview(request: web.Request) -> web.Response:
    table = _table(request)
    fields = [{"id": f["id"], "name": f["field_name"], "field_name": f["field_name"], "dataType": f["data_type"],
               "data_type": f["data_type"], "primaryKey": f["primaryKey"], "unique": f["unique"],
               "nullable": f.get("is_nullable", True), "comment": f.get("comment", "")} for f in table["fields"]]
    return ok({"id": table["id"], "name": table["original_name"], "connectionId": table.get("connectionId"),
               "fields": fields})


ROUTES = [
    ("GET", "/MetadataInstances", list_metadata),
    ("GET", "/MetadataInstances/node/schema", node_schema),
    ("GET", "/MetadataInstances/node/schemaPage", node_schema_page),
    ("GET", "/MetadataInstances/tablesValue", tables_value),
    ("POST", "/MetadataInstances/metadata/v3", metadata_v3),
    ("GET", "/MetadataInstances/{id}", get_metadata),
    ("GET", "/discovery/storage/overview/{id}", storage_overview),
]
