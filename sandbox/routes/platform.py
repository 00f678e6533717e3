"""Agents, connector types, the hosted default sink, storage, log collectors and share caches."""
from __future__ import annotations

from aiohttp import web

from .. import seed
from ..context import json_body, params, sandbox_of
from ..envelope import bad_request, ok
from ..filters import Query
from ..store import iso_time, now_ms
from .common import listing

DEFAULT_SINK_NAME = "default_sink"


async def agents(request: web.Request) -> web.Response:
    return await listing(request, sandbox_of(request).store["agents"].values())


async def agent_count(request: web.Request) -> web.Response:
    every = list(sandbox_of(request).store["agents"].values())
    running = sum(1 for agent in every if str(agent.get("status")).lower() == "running")
    return ok({"agentRunningCount": running, "agentTotalCount": len(every)})


async def connector_types(request: web.Request) -> web.Response:
    details = Query.from_text(params(request).get("filter")).details
    # "All" means no condition; a tag is one of the connector's tags, the
    # authentication its maturity label.
    renamed = {"tag": "tags", "authentication": "Authentication"}
    where = {renamed.get(k, k): v for k, v in (details.get("where") or {}).items() if v != "All"}
    query = Query(dict(details, where=where, order=details.get("order") or "name ASC"))
    return ok(query.matching(sandbox_of(request).store["connectors"].values()))


async def default_sink(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    connection_id = sandbox.store.default_sink.get(request["user_id"])
    if connection_id is None or sandbox.store.get("connections", connection_id) is None:
        return ok(None)
    return ok({"connectionId": connection_id, "userId": request["user_id"]})


async def create_default_sink(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    store = sandbox.store
    connection_id = store.default_sink.get(request["user_id"])
    if connection_id is None or store.get("connections", connection_id) is None:
        user = store.get("users", request["user_id"]) or sandbox.default_user()
        name = DEFAULT_SINK_NAME
        suffix = 1
        while store.connection_named(name) is not None:
            suffix += 1
            name = f"{DEFAULT_SINK_NAME}_{suffix}"
        connection = seed.add_connection(store, name, "MongoDB", {"isUri": True, "ssl": False,
                                                                   "uri": "mongodb://127.0.0.1:27017/default_sink"},
                                         [], user, now_ms())
        store.default_sink[request["user_id"]] = connection_id = connection["id"]
    return ok(connection_id)


async def external_storages(request: web.Request) -> web.Response:
    return await listing(request, sandbox_of(request).store["external_storages"].values())


async def create_external_storage(request: web.Request) -> web.Response:
    return ok(_create(request, "external_storages", await json_body(request)))


async def log_collectors(request: web.Request) -> web.Response:
    return await listing(request, sandbox_of(request).store["log_collectors"].values())


async def share_caches(request: web.Request) -> web.Response:
    return await listing(request, sandbox_of(request).store["share_caches"].values())


async def create_share_cache(request: web.Request) -> web.Response:
    return ok(_create(request, "share_caches", await json_body(request)))


def _create(request: web.Request, collection: str, body: dict) -> dict:
    if not isinstance(body.get("name"), str) or not body["name"]:
        raise bad_request("name is required")
    record = {key: value for key, value in body.items() if key != "id"}
    record.update({"createTime": iso_time(), "user_id": request["user_id"]})
    return sandbox_of(request).store.add(collection, record)


ROUTES = [
    ("GET", "/agent", agents),
    ("GET", "/agent/agentCount", agent_count),
    ("GET", "/DatabaseTypes/getDatabases", connector_types),
    ("GET", "/mdb-instance-assigned", default_sink),
    ("POST", "/mdb-instance-assigned/connection", create_default_sink),
    ("GET", "/ExternalStorage/list", external_storages),
    ("POST", "/ExternalStorage", create_external_storage),
    ("GET", "/logcollector", log_collectors),
    ("GET", "/shareCache", share_caches),
    ("POST", "/shareCache", create_share_cache),
]
