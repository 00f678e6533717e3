"""Published data APIs (modules) and verification tasks (inspects)."""
from __future__ import annotations

from aiohttp import web

from ..context import json_body, params, sandbox_of
from ..envelope import ApiError, bad_request, not_found, ok, ok_items
from ..filters import Query, parse_filter_text
from ..store import iso_time
from .common import listing

MODULE_STATES = ("generating", "pending", "active")


async def list_modules(request: web.Request) -> web.Response:
    query = params(request)
    if "filter" in query:
        return await listing(request, sandbox_of(request).store["modules"].values())
    # The plain order/limit/skip parameters work like a filter of the same keys.
    details = {key: query[key] for key in ("order", "limit", "skip") if key in query}
    items, total = Query(details).page(sandbox_of(request).store["modules"].values())
    return await ok_items(request, items, total)


def _check_module(store, body: dict, own_id: str | None = None) -> None:
    name = body.get("name")
    if name is not None or own_id is None:
        if not isinstance(name, str) or not name.strip():
            raise bad_request("name is required", "Modules.NameRequired")
        other = store.find("modules", name=name)
        if other is not None and other["id"] != own_id:
            raise ApiError("Modules.RepeatName", f"an API named {name} exists")
    if "status" in body and body["status"] not in MODULE_STATES:
        raise bad_request(f"status must be one of {', '.join(MODULE_STATES)}", "Modules.InvalidStatus")
    connection_id = body.get("datasource") or body.get("connectionId")
    if connection_id is not None and store.get("connections", str(connection_id)) is None:
        raise ApiError("Modules.DatasourceNotFound", f"connection {connection_id} not found")


async def create_module(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    _check_module(store, body)
    module = {key: value for key, value in body.items() if key != "id"}
    module.update({"createAt": iso_time(), "last_updated": iso_time(), "user_id": request["user_id"]})
    module.setdefault("status", "generating")
    return ok(store.add("modules", module))


async def update_module(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    module = store.get("modules", str(body.get("id", "")))
    if module is None:
        raise not_found("Modules", str(body.get("id", "")))
    _check_module(store, body, module["id"])
    module.update({key: value for key, value in body.items() if key not in ("id", "createAt")})
    module["last_updated"] = iso_time()
    return ok(module)


async def delete_module(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    module = store.remove("modules", request.match_info["id"])
    if module is None:
        raise not_found("Modules", request.match_info["id"])
    return ok(module)


async def create_inspect(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    if not body.get("flowId") or store.get("tasks", str(body["flowId"])) is None:
        raise ApiError("Inspect.FlowNotFound", "flowId must name an existing task")
    if not isinstance(body.get("tasks", []), list):
        raise bad_request("tasks must be a list")
    inspect = {key: value for key, value in body.items() if key != "id"}
    inspect.update({"createTime": iso_time(), "status": body.get("status") or "waiting"})
    return ok(store.add("inspects", inspect))


async def update_inspects(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    where = parse_filter_text(params(request).get("where"), "where")
    body = await json_body(request)
    matched = Query({"where": where}).matching(sandbox.store["inspects"].values())
    for inspect in matched:
        inspect.update({key: value for key, value in body.items() if key != "id"})
        if body.get("status") == "scheduling":
            sandbox.simulator.run_inspect(inspect)
    return ok({"count": len(matched)})


async def delete_inspect(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    inspect = sandbox.store.remove("inspects", request.match_info["id"])
    if inspect is None:
        raise not_found("Inspect", request.match_info["id"])
    sandbox.simulator.cancel("inspect:" + inspect["id"])
    return ok(inspect)


async def inspect_results(request: web.Request) -> web.Response:
    results = sorted(sandbox_of(request).store["inspect_results"].values(),
                     key=lambda r: (r.get("createTime", ""), r["id"]), reverse=True)
    return await listing(request, results)


ROUTES = [
    ("GET", "/Modules", list_modules),
    ("POST", "/Modules", create_module),
    ("PATCH", "/Modules", update_module),
    ("DELETE", "/Modules/{id}", delete_module),
    ("POST", "/Inspects", create_inspect),
    ("PUT", "/Inspects/update", update_inspects),
    ("DELETE", "/Inspects/{id}", delete_inspect),
    ("GET", "/InspectResults", inspect_results),
]
