"""Helpers shared by the resource handlers."""
from __future__ import annotations

from typing import Iterable

from aiohttp import web

from ..context import params, sandbox_of
from ..envelope import bad_request, not_found, ok_items
from ..filters import Query


async def listing(request: web.Request, records: Iterable[dict]) -> web.StreamResponse:
    """The {items, total} page that the `filter` parameter selects."""
    items, total = Query.from_text(params(request).get("filter")).page(records)
    return await ok_items(request, items, total)


def id_list(request: web.Request, name: str = "taskIds") -> list[str]:
    ids = [part for part in params(request).get(name, "").split(",") if part]
    if not ids:
        raise bad_request(f"query parameter {name} needs at least one id")
    return ids


def merge_settings(record: dict, body: dict, server_owned: set[str]) -> None:
    for key, value in body.items():
        if key not in server_owned:
            record[key] = value


def record_or_404(request: web.Request, collection: str, kind: str, record_id: str | None = None) -> dict:
    """The record named by the path's id (or the given id); 404 when unknown."""
    record_id = request.match_info["id"] if record_id is None else record_id
    record = sandbox_of(request).store.get(collection, record_id)
    if record is None:
        raise not_found(kind, record_id)
    return record


def check_dag(body: dict) -> None:
    """A task's graph must be readable by the agents that run it."""
    if "dag" not in body:
        return
    dag = body["dag"]
    if not isinstance(dag, dict):
        raise bad_request("dag must be an object", "Task.InvalidDag")
    for key in ("nodes", "edges"):
        if not isinstance(dag.get(key, []), list) or not all(isinstance(i, dict) for i in dag.get(key, [])):
            raise bad_request(f"dag.{key} must be a list of objects", "Task.InvalidDag")
