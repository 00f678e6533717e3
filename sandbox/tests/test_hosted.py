"""The hosted mode: path prefixes and request signatures."""
import time
import urllib.request
import uuid

import pytest

from sandbox.signing import signed_pairs

pytestmark = pytest.mark.sandbox(mode="cloud")


def signed_url(server, path, method="GET", body="", **change):
    values = {"ak": server.access_key, "secret": server.secret_key, "ts": int(time.time() * 1000)}
    values.update(change)
    pairs = signed_pairs(method, [], body, values["ak"], values["secret"], values["ts"], str(uuid.uuid4()))
    return server.base_url + path + "?" + "&".join(f"{n}={v.replace('+', '%2B')}" for n, v in pairs)


@pytest.mark.parametrize("path", ["/agent", "/agent/agentCount", "/mdb-instance-assigned"])
def test_agent_paths_only_under_their_prefix(sandbox_server, path):
    assert sandbox_server.send("GET", signed_url(sandbox_server, "/api/oxm" + path)).code == "ok"
    assert sandbox_server.send("GET", signed_url(sandbox_server, "/ox/api" + path)).status == 404


@pytest.mark.parametrize("path", ["/agent/other", "/Task"])
def test_other_paths_only_under_ox_api(sandbox_server, path):
    assert sandbox_server.send("GET", signed_url(sandbox_server, "/api/oxm" + path)).status == 404
    assert sandbox_server.call("GET", path).status == (404 if path == "/agent/other" else 200)


def test_signed_lookup_with_filter_written_into_the_path(sandbox_server):
    path = "/Task?filter=" + "%7B%22where%22%3A%7B%22name%22%3A%7B%22like%22%3A%22draft_flow%22%7D%7D%7D"
    answer = sandbox_server.call("GET", path)
    assert [t["name"] for t in answer.data["items"]] == ["draft_flow"]
    assert sandbox_server.requests(path="/Task")[-1]["unsigned"] == ["filter"]


@pytest.mark.parametrize("change, code", [
    ({"secret": "wrong"}, "InvalidSignature"),
    ({"ak": "unknown-key"}, "NotFoundAccessKey"),
    ({"ts": 1}, "RequestExpired"),
])
def test_refused_signatures(sandbox_server, change, code):
    answer = sandbox_server.send("GET", signed_url(sandbox_server, "/ox/api/Task", **change))
    assert (answer.status, answer.code) == (401, code)


def test_repeated_nonce_is_refused(sandbox_server):
    url = signed_url(sandbox_server, "/ox/api/Task")
    assert sandbox_server.send("GET", url).code == "ok"
    assert sandbox_server.send("GET", url).code == "NonceUsed"


def test_body_is_signed_as_sent(sandbox_server):
    url = signed_url(sandbox_server, "/ox/api/task-console/relations", "POST", '{"taskId": "x"}')
    assert sandbox_server.send("POST", url, '{"taskId":  "x"}').code == "InvalidSignature"


def test_signed_answer_opens_a_session_cookie(sandbox_server):
    with urllib.request.urlopen(signed_url(sandbox_server, "/ox/api/Task")) as reply:
        assert "oxm_session=" in reply.headers["Set-Cookie"]
