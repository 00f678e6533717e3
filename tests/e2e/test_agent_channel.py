"""The agent channel against the sandbox's agent endpoint, in both modes."""
from server_fixtures import (access_server, clean_server, free_port, reported, run_server_script,  # noqa: F401
                             server_config)

SCRIPT = """
from brontel.lib.backend_apis.connections import ConnectionsApi
from brontel.lib.utils.ws import *
from brontel.lib import errors

def address():
    return gen_ws_uri_with_id()

def exchange(connection, **options):
    req.get("/Task", params={"limit": 1})  # in hosted mode the session cookie opens the channel
    headers = {"Cookie": cookie_header(agent_handshake_cookies())}
    try:
        return agent_exchange(address(), connection_test_message(connection), headers=headers, **options)
    except errors.AgentChannelError as error:
        return [type(error).__name__, str(error)]

connections = ConnectionsApi().get_connections()
connection = next(c for c in connections if c["status"] == "ready")
outcomes = {"uri": address()}
outcomes["good"] = exchange(connection)
outcomes["slow reads"] = exchange(connection, read_delay=0.05)
outcomes["failing"] = exchange(next(c for c in connections if c["status"] == "invalid"))
"""


def test_connection_test_results(clean_server, run_server_script):
    result = run_server_script(SCRIPT + "report(outcomes)\n", timeout=120)
    assert result.status == 0, result.stdout + result.stderr
    outcomes = reported(result)[0]
    if clean_server.mode == "op":
        assert outcomes["uri"].startswith(f"ws://{clean_server.server}/ws/agent?access_token=")
        assert "&id=" in outcomes["uri"]
    else:
        assert outcomes["uri"].startswith(f"ws://127.0.0.1:{clean_server.port}/ox/ws/agent?id=")
    # Other messages (a ping, a progress report, a result without status) come first and are skipped.
    assert outcomes["good"] is True and outcomes["slow reads"] is True
    assert outcomes["failing"] is False
    sent = clean_server.requests(kind="ws-message")
    assert len(sent) == 3
    assert all(e["json"]["type"] == "testConnection" and e["json"]["updateSchema"] is True for e in sent)
    assert all(e["json"]["data"]["transformed"] is True for e in sent)
    handshakes = clean_server.requests(kind="ws")
    cookie = "user_id=" if clean_server.mode == "op" else "oxm_session="
    assert len(handshakes) == 3 and all(cookie in e["headers"].get("Cookie", "") for e in handshakes)


def test_channel_errors_are_told_apart(clean_server, run_server_script):
    clean_server.add_fault("ws_close", path="*", times=1)
    port = free_port()
    result = run_server_script(
        SCRIPT.split("outcomes = ")[0] +
        "closed = exchange(next(c for c in ConnectionsApi().get_connections() if c['status'] == 'ready'))\n"
        "try:\n"
        f"    agent_exchange('ws://127.0.0.1:{port}/ws/agent?access_token=secret&id=x', {{'type': 'x'}})\n"
        "except ConnectionError as error:\n"
        "    refused = [type(error).__name__, str(error)]\n"
        "try:\n"
        "    agent_exchange('http://127.0.0.1:1/ws/agent', {})\n"
        "except errors.AgentChannelError as error:\n"
        "    bad = [type(error).__name__, str(error)]\n"
        "report([closed, refused, bad])\n", timeout=120)
    assert result.status == 0, result.stdout + result.stderr
    closed, refused, bad = reported(result)[0]
    assert closed[0] == "AgentChannelClosed" and "ended before the result" in closed[1]
    assert refused[0] == "AgentChannelRefused"
    assert f"ws://127.0.0.1:{port}/ws/agent?access_token=***&id=x" in refused[1] and "secret" not in refused[1]
    assert bad[0] == "AgentChannelRefused" and "does not start with ws:// or wss://" in bad[1]
