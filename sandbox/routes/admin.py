"""The admin API for tests: seeding, settings, faults, task and verification behaviours, the request log.

It lives outside the platform's paths and needs the admin token in the
X-Sandbox-Admin header.
"""
from __future__ import annotations

import hmac

from aiohttp import web

from .. import seed
from ..behaviours import InspectBehaviour, parse_behaviour, parse_inspect_behaviour
from ..context import json_body, params, sandbox_of
from ..envelope import ApiError, bad_request, ok

ADMIN_HEADER = "X-Sandbox-Admin"
SETTINGS = {"timeScale": ("time_scale", float), "scheduleLimit": ("schedule_limit", int),
            "scheduleLimitMessage": ("schedule_limit_message", str)}


def _authorised(handler):
    async def guarded(request: web.Request) -> web.Response:
        token = request.headers.get(ADMIN_HEADER, "")
        expected = sandbox_of(request).settings.admin_token
        if not hmac.compare_digest(token.encode(), expected.encode()):
            raise ApiError("Unauthorized", f"the {ADMIN_HEADER} header is missing or wrong", status=401)
        return await handler(request)
    return guarded


async def health(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    return ok({"mode": sandbox.settings.mode, "counts": {k: len(v) for k, v in sandbox.store.collections.items()}})


async def get_settings(request: web.Request) -> web.Response:
    settings = sandbox_of(request).settings
    return ok({name: getattr(settings, attribute) for name, (attribute, _) in SETTINGS.items()})


async def change_settings(request: web.Request) -> web.Response:
    settings = sandbox_of(request).settings
    body = await json_body(request)
    for name, value in body.items():
        if name not in SETTINGS:
            raise bad_request(f"unknown setting {name}; known: {', '.join(SETTINGS)}")
        attribute, kind = SETTINGS[name]
        try:
            setattr(settings, attribute, None if value is None and kind is str else kind(value))
        except (TypeError, ValueError):
            raise bad_request(f"{name} must be a {kind.__name__}") from None
    try:
        settings.validate()
    except ValueError as error:
        raise bad_request(str(error)) from None
    return await get_settings(request)


def _count_spec(value, name: str) -> dict:
    details = {"count": value} if isinstance(value, int) else value
    if not isinstance(details, dict) or not isinstance(details.get("count"), int) or not 0 < details["count"] <= 100000:
        raise bad_request(f"{name} needs a count from 1 to 100000")
    return details


def _forget_renderings(request: web.Request) -> None:
    rendered = sandbox_of(request).rendered
    if rendered is not None:
        rendered.clear()


async def bulk_seed(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    _forget_renderings(request)
    body = await json_body(request)
    done = {}
    try:
        if "connections" in body:
            details = _count_spec(body["connections"], "connections")
            done["connections"] = len(seed.seed_connections(store, details["count"], details.get("prefix", "conn"),
                                                            details.get("database_type", "MySQL")))
        if "tasks" in body:
            details = _count_spec(body["tasks"], "tasks")
            done["tasks"] = len(seed.seed_tasks(store, details["count"], details.get("prefix", "task")))
        if "tables" in body:
            details = _count_spec(body["tables"], "tables")
            done["tables"] = seed.seed_tables(store, str(details.get("connection", "")), details["count"],
                                              details.get("prefix", "table_"))
    except ValueError as error:
        raise bad_request(str(error)) from None
    return ok(done)


async def get_state(request: web.Request) -> web.Response:
    return ok(seed.dump_state(sandbox_of(request).store))


async def add_state(request: web.Request) -> web.Response:
    _forget_renderings(request)
    try:
        return ok(seed.load_state(sandbox_of(request).store, await json_body(request)))
    except ValueError as error:
        raise bad_request(str(error)) from None


async def reset(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    body = await json_body(request) if request.body_exists else {}
    await sandbox.simulator.close()
    sandbox.simulator.inspect_behaviour = InspectBehaviour()
    sandbox.rendered = None
    sandbox.store.clear()
    if body.get("demo", True):
        seed.seed_demo(sandbox.store)
        sandbox.start_demo_runs()
    return await health(request)


async def mark_failing(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    name = request.match_info["name"]
    if body.get("failing", True):
        store.failing_connections.add(name)
    else:
        store.failing_connections.discard(name)
    return ok(sorted(store.failing_connections))


async def list_faults(request: web.Request) -> web.Response:
    return ok(sandbox_of(request).faults.describe())


async def add_fault(request: web.Request) -> web.Response:
    try:
        return ok(sandbox_of(request).faults.add(await json_body(request)).describe())
    except ValueError as error:
        raise bad_request(str(error)) from None


async def clear_faults(request: web.Request) -> web.Response:
    sandbox_of(request).faults.clear()
    return ok([])


async def remove_fault(request: web.Request) -> web.Response:
    try:
        fault_id = int(request.match_info["id"])
    except ValueError:
        raise bad_request("a fault id is a number") from None
    if not sandbox_of(request).faults.remove(fault_id):
        raise ApiError("Fault.NotFound", f"no fault {fault_id}", status=404)
    return ok(sandbox_of(request).faults.describe())


def _behaviours_listing(store) -> list[dict]:
    return [behaviour.describe() for _, behaviour in sorted(store.task_behaviours.items())]


async def list_task_behaviours(request: web.Request) -> web.Response:
    return ok(_behaviours_listing(sandbox_of(request).store))


async def set_task_behaviour(request: web.Request) -> web.Response:
    """Sets what a task of that name does when it is next started (one behaviour per name)."""
    store = sandbox_of(request).store
    try:
        behaviour = parse_behaviour(await json_body(request))
    except ValueError as error:
        raise bad_request(str(error)) from None
    store.task_behaviours[behaviour.name] = behaviour
    return ok(_behaviours_listing(store))


async def clear_task_behaviours(request: web.Request) -> web.Response:
    sandbox_of(request).store.task_behaviours.clear()
    return ok([])


async def clear_task_behaviour(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    name = request.match_info["name"]
    if store.task_behaviours.pop(name, None) is None:
        raise ApiError("TaskBehaviour.NotFound", f"no behaviour for task {name}", status=404)
    return ok(_behaviours_listing(store))


async def get_inspect_behaviour(request: web.Request) -> web.Response:
    return ok(sandbox_of(request).simulator.inspect_behaviour.describe())


async def set_inspect_behaviour(request: web.Request) -> web.Response:
    """Sets what every verification run started from now on does; keys left out keep their defaults."""
    simulator = sandbox_of(request).simulator
    try:
        simulator.inspect_behaviour = parse_inspect_behaviour(await json_body(request))
    except ValueError as error:
        raise bad_request(str(error)) from None
    return ok(simulator.inspect_behaviour.describe())


async def clear_inspect_behaviour(request: web.Request) -> web.Response:
    simulator = sandbox_of(request).simulator
    simulator.inspect_behaviour = InspectBehaviour()
    return ok(simulator.inspect_behaviour.describe())


async def render_once(request: web.Request) -> web.Response:
    """From now on each listing is rendered once and its bytes served again
    to the same request, until DELETE or a reset (seeding renders anew):
    a benchmark then measures the client's side without the server's."""
    sandbox = sandbox_of(request)
    if sandbox.rendered is None:
        sandbox.rendered = {}
    return ok({"renderOnce": True})


async def render_fresh(request: web.Request) -> web.Response:
    sandbox_of(request).rendered = None
    return ok({"renderOnce": False})


async def read_requests(request: web.Request) -> web.Response:
    query = params(request)
    try:
        since = int(query.get("since", 0))
    except ValueError:
        raise bad_request("since must be a sequence number") from None
    return ok(sandbox_of(request).requests.entries(query.get("path"), since, query.get("kind")))


async def clear_requests(request: web.Request) -> web.Response:
    sandbox_of(request).requests.clear()
    return ok([])


def register(router: web.UrlDispatcher, prefix: str) -> None:
    for method, path, handler in [
        ("GET", "/health", health), ("GET", "/settings", get_settings), ("POST", "/settings", change_settings),
        ("POST", "/seed", bulk_seed), ("GET", "/state", get_state), ("POST", "/state", add_state),
        ("POST", "/reset", reset), ("POST", "/connections/{name}/failing", mark_failing),
        ("GET", "/faults", list_faults), ("POST", "/faults", add_fault), ("DELETE", "/faults", clear_faults),
        ("DELETE", "/faults/{id}", remove_fault),
        ("GET", "/task-behaviours", list_task_behaviours), ("POST", "/task-behaviours", set_task_behaviour),
        ("DELETE", "/task-behaviours", clear_task_behaviours),
        ("DELETE", "/task-behaviours/{name}", clear_task_behaviour),
        ("GET", "/inspect-behaviour", get_inspect_behaviour), ("POST", "/inspect-behaviour", set_inspect_behaviour),
        ("DELETE", "/inspect-behaviour", clear_inspect_behaviour),
        ("GET", "/requests", read_requests), ("DELETE", "/requests", clear_requests),
        ("POST", "/render-once", render_once), ("DELETE", "/render-once", render_fresh),
    ]:
        router.add_route(method, prefix + path, _authorised(handler))
