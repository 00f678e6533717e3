"""The agent channel in both modes: test results, schema reloads, refusals."""
import asyncio
import json
import urllib.request
import uuid

import aiohttp
import pytest

from .test_hosted import signed_url
from .util import wait_until


@pytest.fixture(scope="module", params=["op", "cloud"])
def sandbox_mode(request):
    return request.param


def channel_address(server):
    """The channel URL and the handshake headers the client would use."""
    if server.mode == "op":
        token = server.sign_in()
        return f"ws://127.0.0.1:{server.port}/ws/agent?access_token={token}&id={uuid.uuid4()}", {}
    with urllib.request.urlopen(signed_url(server, "/ox/api/Task")) as reply:
        cookie = reply.headers["Set-Cookie"].split(";")[0]
    return f"ws://127.0.0.1:{server.port}/ox/ws/agent?id={uuid.uuid4()}", {"Cookie": cookie}


def connection(server, name):
    return server.call("GET", "/Connections", {"filter": json.dumps({"where": {"name": name}})}).data["items"][0]


def result_status(reply):
    data = reply.get("data")
    return data.get("result", {}).get("status") if isinstance(data, dict) else None


async def exchange(url, headers, messages):
    """Sends the messages and reads replies until an error, a final result or the close."""
    replies = []
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(url, headers=headers) as ws:
            for message in messages:
                await ws.send_str(message if isinstance(message, str) else json.dumps(message))
            async for frame in ws:
                replies.append(json.loads(frame.data))
                if replies[-1].get("type") == "error" or result_status(replies[-1]) is not None:
                    break
    return replies


def test_connection_test_reports_ready_and_reloads_schema(sandbox_server):
    record = connection(sandbox_server, "mysql1")
    url, headers = channel_address(sandbox_server)
    replies = asyncio.run(exchange(url, headers, [{"type": "testConnection", "data": record, "updateSchema": True}]))
    final = replies[-1]["data"]
    assert len(replies) >= 3 and any(r.get("type") != "pipe" for r in replies[:-1])
    assert replies[-2]["data"]["result"]["status"] is None
    assert (final["type"], final["result"]["status"]) == ("testConnectionResult", "ready")
    assert {d["status"] for d in final["result"]["response_body"]["validate_details"]} == {"passed"}
    assert connection(sandbox_server, "mysql1")["loadFieldsStatus"] in ("loading", "finished")
    wait_until(lambda: connection(sandbox_server, "mysql1")["loadFieldsStatus"] == "finished")
    logged = sandbox_server.requests(kind="ws-message")[-1]
    assert logged["json"]["type"] == "testConnection"


def test_failing_connection_reports_its_failure(sandbox_server):
    record = connection(sandbox_server, "legacy-db")
    url, headers = channel_address(sandbox_server)
    replies = asyncio.run(exchange(url, headers, [{"type": "testConnection", "data": record}]))
    result = replies[-1]["data"]["result"]
    assert result["status"] == "invalid"
    failed = [d for d in result["response_body"]["validate_details"] if d["status"] == "failed"]
    assert failed and failed[0]["fail_message"]


def test_bad_messages_get_an_error_reply(sandbox_server):
    url, headers = channel_address(sandbox_server)
    assert asyncio.run(exchange(url, headers, ["not json"]))[-1] == {"type": "error", "message": "message is not JSON"}
    assert asyncio.run(exchange(url, headers, [{"type": "testConnection"}]))[-1]["type"] == "error"
    odd = asyncio.run(exchange(url, headers, [{"type": "testConnection", "data": {"name": "new", "config": "x"}}]))
    assert odd[-1]["data"]["result"]["status"] == "ready"


def test_closed_before_the_result(sandbox_server):
    sandbox_server.add_fault("ws_close", path="/ws/agent" if sandbox_server.mode == "op" else "/ox/ws/agent",
                             times=1)
    url, headers = channel_address(sandbox_server)
    replies = asyncio.run(exchange(url, headers, [{"type": "testConnection",
                                                   "data": connection(sandbox_server, "pg1")}]))
    assert replies and all(result_status(r) is None for r in replies)


def test_channel_needs_credentials(sandbox_server):
    path = "/ws/agent?access_token=forged" if sandbox_server.mode == "op" else "/ox/ws/agent?id=1"

    async def handshake():
        async with aiohttp.ClientSession() as session:
            with pytest.raises(aiohttp.WSServerHandshakeError) as refused:
                await session.ws_connect(f"ws://127.0.0.1:{sandbox_server.port}{path}")
            return refused.value.status
    assert asyncio.run(handshake()) == 401
