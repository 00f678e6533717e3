"""Tasks: listing, create, update, confirm, batch operations, copy, rename, relations."""
from __future__ import annotations

from aiohttp import web

from ..context import json_body, params, required_param, sandbox_of
from ..envelope import ApiError, bad_request, ok
from ..simulator import ACTIVE
from ..store import iso_time, now_ms
from .common import check_dag, id_list, listing, merge_settings, record_or_404

# Fields that only the server and its agents change.
SERVER_OWNED = {"id", "status", "taskRecordId", "syncStatus", "startTime", "stopTime", "stoppingTime",
                "lastStartDate", "createTime", "user_id", "statuses", "agentId", "last_updated"}
COPY_DROPS = ("taskRecordId", "syncStatus", "startTime", "stopTime", "stoppingTime", "lastStartDate", "agentId")


def _check_name(store, name, own_id: str | None = None) -> None:
    if not isinstance(name, str) or not name.strip():
        raise bad_request("name is required", "Task.NameRequired")
    other = store.find("tasks", name=name)
    if other is not None and other["id"] != own_id:
        raise ApiError("Task.RepeatName", f"a task named {name} exists")


def _check_document(store, body: dict, own_id: str | None = None) -> None:
    """A new task needs a free name; a change may rename it to a free one."""
    if own_id is None or "name" in body:
        _check_name(store, body.get("name"), own_id)
    check_dag(body)


def _apply(task: dict, body: dict) -> None:
    """Merges a client document into a stored task, keeping the server's fields."""
    milestones = (task.get("attrs") or {}).get("milestone")
    merge_settings(task, body, SERVER_OWNED)
    if milestones is not None:
        task["attrs"] = dict(task.get("attrs") or {}, milestone=milestones)
    task["last_updated"] = iso_time()


async def list_tasks(request: web.Request) -> web.Response:
    simulator = sandbox_of(request).simulator
    return await listing(request, map(simulator.served, sandbox_of(request).store["tasks"].values()))


async def get_task(request: web.Request) -> web.Response:
    return ok(sandbox_of(request).simulator.served(record_or_404(request, "tasks", "Task")))


async def create_task(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    _check_document(store, body)
    stamp = iso_time()
    task = {key: value for key, value in body.items() if key != "id"}
    task.update({"status": body.get("status") or "edit", "createTime": stamp, "last_updated": stamp,
                 "user_id": request["user_id"], "statuses": [], "attrs": body.get("attrs") or {}})
    task.setdefault("dag", {"nodes": [], "edges": []})
    return ok(store.add("tasks", task))


async def update_task(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    if not body.get("id"):
        raise bad_request("id is required", "Task.IdRequired")
    task = record_or_404(request, "tasks", "Task", body["id"])
    _check_document(store, body, task["id"])
    _apply(task, body)
    return ok(task)


async def confirm_task(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    task = record_or_404(request, "tasks", "Task")
    body = await json_body(request)
    _check_document(store, body, task["id"])
    _apply(task, body)
    if task.get("status") == "edit":
        task["status"] = "wait_start"
    return ok(task)


def _batch(request: web.Request, operation) -> list[dict]:
    store = sandbox_of(request).store
    results = []
    for task_id in id_list(request):
        task = store.get("tasks", task_id)
        code = "Task.NotFound" if task is None else operation(task)
        result = {"id": task_id, "code": code}
        if code != "ok":
            result["message"] = _MESSAGES.get(code, code)
        results.append(result)
    return results


_MESSAGES = {"Task.NotFound": "task not found", "Task.StatusNotRunning": "task is not running",
             "Task.StatusIsRunning": "task is running, stop it first",
             "Task.StatusIsStopping": "task is stopping", "Task.DeleteRunning": "a running task cannot be deleted"}


def _all_done(results: list[dict]) -> web.Response:
    failed = [r for r in results if r["code"] != "ok"]
    if failed:
        raise ApiError(failed[0]["code"], failed[0]["message"], data=results)
    return ok(results)


async def batch_start(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    results = _batch(request, sandbox.simulator.start)
    for result in results:
        if result["code"] == "Task.ScheduleLimit":
            message = sandbox.settings.schedule_limit_message
            if message:
                result["message"] = message
            else:
                result.pop("message", None)
    # Per-task refusals ride inside a successful answer.
    return ok(results)


async def batch_stop(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    force = params(request).get("force", "False").lower() == "true"
    return _all_done(_batch(request, lambda task: sandbox.simulator.stop(task, force)))


async def batch_renew(request: web.Request) -> web.Response:
    return _all_done(_batch(request, sandbox_of(request).simulator.reset))


async def batch_delete(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)

    def delete(task: dict) -> str:
        if task.get("status") in ACTIVE + ("stopping",):
            return "Task.DeleteRunning"
        sandbox.simulator.forget(task["id"])
        sandbox.store.remove("tasks", task["id"])
        sandbox.store.logs.pop(task["id"], None)
        sandbox.store.samples.pop(task["id"], None)
        return "ok"
    return _all_done(_batch(request, delete))


def _copy_name(store, name: str) -> str:
    candidate, number = f"{name} - Copy", 1
    while store.find("tasks", name=candidate) is not None:
        number += 1
        candidate = f"{name} - Copy {number}"
    return candidate


async def copy_task(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    original = record_or_404(request, "tasks", "Task")
    copy = {key: value for key, value in original.items() if key not in COPY_DROPS + ("id",)}
    stamp = iso_time()
    copy.update({"name": _copy_name(store, original["name"]), "status": "edit", "createTime": stamp,
                 "last_updated": stamp, "attrs": {}, "statuses": [], "editVersion": now_ms()})
    return ok(store.add("tasks", copy))


async def rename_task(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    task = record_or_404(request, "tasks", "Task")
    name = required_param(request, "newName")
    _check_name(store, name, task["id"])
    task["name"] = name
    task["last_updated"] = iso_time()
    return ok(task)


async def relations(request: web.Request) -> web.Response:
    store = sandbox_of(request).store
    body = await json_body(request)
    task = record_or_404(request, "tasks", "Task", str(body.get("taskId", "")))
    sources = {node.get("connectionId") for node in (task.get("dag") or {}).get("nodes", [])}
    found = [{"id": t["id"], "name": t["name"], "type": "connHeartbeat", "status": t.get("status")}
             for t in store["tasks"].values() if t.get("heartbeatOf") in sources]
    found += [{"id": c["id"], "name": c["name"], "type": "logCollector", "status": c.get("status")}
              for c in store["log_collectors"].values() if sources & set(c.get("connectionIds") or [])]
    return ok(found)


async def inspect_totals(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    body = await json_body(request)
    task = record_or_404(request, "tasks", "Task", str(body.get("id", "")))
    sample = sandbox.store.samples.get(task["id"]) or {}
    rows = sample.get("outputInsertTotal", 0)
    return ok({"taskId": task["id"], "totals": rows, "ignore": 0, "diffRecords": 0, "diffTables": 0})


ROUTES = [
    ("GET", "/Task", list_tasks),
    ("POST", "/Task", create_task),
    ("PATCH", "/Task", update_task),
    ("PUT", "/Task/batchStart", batch_start),
    ("PUT", "/Task/batchStop", batch_stop),
    ("PATCH", "/Task/batchRenew", batch_renew),
    ("DELETE", "/Task/batchDelete", batch_delete),
    ("PATCH", "/Task/confirm/{id}", confirm_task),
    ("PUT", "/Task/copy/{id}", copy_task),
    ("PATCH", "/Task/rename/{id}", rename_task),
    ("GET", "/Task/{id}", get_task),
    ("POST", "/task-console/relations", relations),
    ("POST", "/task/auto-inspect-totals", inspect_totals),
]
