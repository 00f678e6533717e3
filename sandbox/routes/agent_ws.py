"""The agent channel: connection tests and schema loads over a WebSocket."""
from __future__ import annotations

import json

from aiohttp import WSMsgType, web

from .. import records
from ..context import sandbox_of
from ..store import now_ms

STEP_SECONDS = 0.2


def _result(connection: dict, status, details: list | None = None) -> dict:
    result = {"status": status, "id": connection.get("id"), "name": connection.get("name")}
    if details is not None:
        result["response_body"] = {"validate_details": details}
    return {"type": "pipe", "data": {"type": "testConnectionResult", "result": result}}


async def _test_connection(sandbox, ws: web.WebSocketResponse, message: dict, path: str) -> bool:
    """Runs one test; returns False when the channel was closed on purpose."""
    data = message.get("data")
    if not isinstance(data, dict):
        await ws.send_json({"type": "error", "message": "testConnection needs the connection record in data"})
        return True
    store = sandbox.store
    stored = store.get("connections", str(data.get("id", ""))) or store.connection_named(str(data.get("name", "")))
    subject = stored or data
    # Messages of other kinds come first, as from a real agent.
    await ws.send_json({"type": "ping", "data": {"ts": now_ms()}})
    await sandbox.simulator.sleep(STEP_SECONDS)
    await ws.send_json({"type": "pipe", "data": {"type": "loadSchemaProgress", "result": {"progress": 0}}})
    await ws.send_json(_result(subject, None))
    if sandbox.faults.take("GET", path, ("ws_close",)) is not None:
        await ws.close()
        return False
    await sandbox.simulator.sleep(STEP_SECONDS)
    failing = store.is_failing(subject) or store.is_failing(data)
    details = records.validate_details(data if isinstance(data.get("config"), dict) else subject, failing)
    if stored is not None:
        stored["response_body"] = {"validate_details": details}
        if message.get("updateSchema") or data.get("updateSchema") or failing:
            sandbox.simulator.load_schema(stored)
    await ws.send_json(_result(subject, "invalid" if failing else "ready", details))
    return True


async def channel(request: web.Request) -> web.WebSocketResponse:
    sandbox = sandbox_of(request)
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    async for frame in ws:
        if frame.type != WSMsgType.TEXT:
            continue
        sandbox.requests.record("ws-message", "WS", request.path, [], frame.data, {}, {})
        try:
            message = json.loads(frame.data)
        except ValueError:
            await ws.send_json({"type": "error", "message": "message is not JSON"})
            continue
        if not isinstance(message, dict) or message.get("type") != "testConnection":
            await ws.send_json({"type": "error", "message": "unknown message type"})
            continue
        if not await _test_connection(sandbox, ws, message, request.path):
            break
    return ws
