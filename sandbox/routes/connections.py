"""Connections: listing, create, update, delete."""
from __future__ import annotations

from aiohttp import web

from .. import records
from ..context import json_body, params, sandbox_of
from ..envelope import ApiError, bad_request, ok, ok_items
from ..filters import Query
from ..store import iso_time
from .common import record_or_404

SECRET_CONFIG_KEYS = ("password",)
SERVER_OWNED = {"id", "createTime", "user_id", "status", "loadFieldsStatus", "loadFieldErrMsg", "loadCount",
                "tableCount", "capabilities", "createType", "response_body", "everLoadSchema", "last_updated"}


def public(connection: dict, no_schema: bool = False) -> dict:
    """The record as answered: stored secrets never leave the server."""
    config = connection.get("config")
    has_secret = isinstance(config, dict) and any(key in config for key in SECRET_CONFIG_KEYS)
    if not has_secret and not (no_schema and "schema" in connection):
        return connection
    answer = dict(connection)
    if has_secret:
        answer["config"] = {k: v for k, v in config.items() if k not in SECRET_CONFIG_KEYS}
    if no_schema:
        answer.pop("schema", None)
    return answer


def _connection(request: web.Request) -> dict:
    return record_or_404(request, "connections", "Datasource")


async def list_connections(request: web.Request) -> web.Response:
    details = Query.from_text(params(request).get("filter"))
    items, total = details.page(sandbox_of(request).store["connections"].values())
    no_schema = bool(details.details.get("noSchema"))
    return await ok_items(request, [public(item, no_schema) for item in items], total)


async def get_connection(request: web.Request) -> web.Response:
    return ok(public(_connection(request)))


def _check_name(store, name, own_id: str | None = None) -> None:
    if not isinstance(name, str) or not name.strip():
        raise bad_request("name is required", "Datasource.NameRequired")
    other = store.connection_named(name)
    if other is not None and other["id"] != own_id:
        raise ApiError("Datasource.RepeatName", f"a connection named {name} exists")


async def create_connection(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    body = await json_body(request)
    _check_name(sandbox.store, body.get("name"))
    if not body.get("database_type"):
        raise bad_request("database_type is required", "Datasource.TypeRequired")
    if body.get("config") is not None and not isinstance(body["config"], dict):
        raise bad_request("config must be an object")
    connection = records.new_connection(sandbox.store, body, request["user_id"])
    sandbox.simulator.load_schema(connection)
    return ok(public(connection))


async def update_connection(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    connection = _connection(request)
    body = await json_body(request)
    if "name" in body:
        _check_name(sandbox.store, body["name"], connection["id"])
    config = body.get("config")
    if config is not None and not isinstance(config, dict):
        raise bad_request("config must be an object")
    stored = dict(connection.get("config") or {})
    for key, value in body.items():
        if key not in SERVER_OWNED and key != "config":
            connection[key] = value
    if config is not None:
        # A secret left out of the update keeps its stored value.
        connection["config"] = {**{k: stored[k] for k in SECRET_CONFIG_KEYS if k in stored}, **config}
    connection["last_updated"] = iso_time()
    sandbox.simulator.load_schema(connection)
    return ok(public(connection))


async def delete_connection(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    connection = _connection(request)
    users = [task["name"] for task in sandbox.store["tasks"].values()
             if any(node.get("connectionId") == connection["id"] for node in (task.get("dag") or {}).get("nodes", []))]
    if users:
        raise ApiError("Datasource.LinkJobs", f"connection {connection['name']} is used by tasks: "
                                              + ", ".join(sorted(users)[:5]))
    sandbox.simulator.cancel("connection:" + connection["id"])
    sandbox.store.remove("connections", connection["id"])
    sandbox.store.remove_tables_of(connection["id"])
    return ok(public(connection))


ROUTES = [
    ("GET", "/Connections", list_connections),
    ("POST", "/Connections", create_connection),
    ("GET", "/Connections/{id}", get_connection),
    ("PATCH", "/Connections/{id}", update_connection),
    ("DELETE", "/Connections/{id}", delete_connection),
]
