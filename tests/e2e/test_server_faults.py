"""Server faults reach scripts as clear Python exceptions naming the URL and
the cause, never as a crash; failures the server reports stay results."""
import json
import subprocess

import pytest

from sandbox.pytest_plugin import SandboxServer
from server_fixtures import (access_server, clean_server, free_port, reported, run_server_script,  # noqa: F401
                             server_config)

# (fault, call, expected exception class or result, text the message holds)
CASES = [
    ({"kind": "not_json", "path": "/Task", "status": 502}, "TaskApi().get_all_tasks()", "ResponseNotJson",
     "(HTTP 502) is not JSON"),
    # A listing's successful answer is parsed while it arrives.
    ({"kind": "not_json", "path": "/Task", "status": 200}, "TaskApi().get_all_tasks()", "ResponseNotJson",
     "(HTTP 200) is not JSON: invalid JSON at line 1 column 1 (char 0)"),
    # A long listing's records are split out and checked while they arrive.
    ({"kind": "not_json", "path": "/MetadataInstances", "status": 200}, "show_tables('c1', quiet=True)",
     "ResponseNotJson", "(HTTP 200) is not JSON: invalid JSON at line 1 column 1 (char 0)"),
    ({"kind": "not_json", "path": "/MetadataInstances", "status": 502}, "show_tables('c1', quiet=True)",
     "ResponseNotJson", "(HTTP 502) is not JSON: invalid JSON at line 1 column 1 (char 0)"),
    ({"kind": "http_500", "path": "/Task"}, "TaskApi().get_all_tasks()", "MissingField",
     "(HTTP 500) has no field data.items"),
    ({"kind": "http_500", "path": "/Task"}, "TaskApi().filter_tasks_by_name('x')", [], None),
    ({"kind": "http_500", "path": "/agent"}, "AgentApi().get_all_agents()", [], None),
    ({"kind": "http_500", "path": "/Connections/*"}, "DataSourceApi().get_data_source('c1')",
     [{"code": "SystemError", "data": None, "message": "injected server error"}, False], None),
    # Several times: a request that meets a dropped kept-alive connection is
    # sent again on the next kept one (the start-up's listings leave up to
    # three), and once more on a fresh one.
    ({"kind": "drop", "path": "/Task", "times": 6}, "TaskApi().get_all_tasks()", "NetworkError", "/Task"),
    ({"kind": "delay", "path": "/measurement/batch", "seconds": 4.5}, "TaskApi().get_task_measurement('t', 'r')",
     "RequestTimeout", "/measurement/batch"),
]

# Adds each case's fault through the admin API right before its call, so that
# the start-up's own requests never meet it.
SCRIPT = """
import time
import urllib.request
from brontel.lib.backend_apis.common import AgentApi
from brontel.lib.backend_apis.dataSource import DataSourceApi
from brontel.lib.backend_apis.task import TaskApi
from brontel.lib import errors, show_tables

def add_fault(fault):
    request = urllib.request.Request(ADMIN + "/faults", data=json.dumps(dict({"times": 1}, **fault)).encode(),
                                     headers={"X-Sandbox-Admin": TOKEN, "Content-Type": "application/json"})
    urllib.request.urlopen(request).read()

outcomes = []
for fault, call in CASES:
    add_fault(fault)
    started = time.monotonic()
    try:
        outcomes.append({"result": eval(call)})
    except errors.RequestError as error:
        outcomes.append({"error": type(error).__name__, "message": str(error), "url": error.url,
                         "seconds": time.monotonic() - started,
                         "bases": [base.__name__ for base in type(error).__mro__]})
report(outcomes)
"""


def test_faults_become_exceptions_or_failure_results(clean_server, run_server_script):
    cases = [[fault, call] for fault, call, _, _ in CASES]
    result = run_server_script(f"ADMIN = {clean_server.base_url + '/__admin'!r}\nTOKEN = {clean_server.admin_token!r}\n"
                               f"CASES = {json.dumps(cases)}\n" + SCRIPT, timeout=120)
    assert result.status == 0, result.stdout + result.stderr
    outcomes = reported(result)[0]
    assert len(outcomes) == len(CASES)
    for (_, call, expected, text), outcome in zip(CASES, outcomes):
        if isinstance(expected, str):
            assert outcome.get("error") == expected, (call, outcome)
            assert text in outcome["message"] and text in outcome["url"] + outcome["message"], outcome
            # The session's token never shows in a message.
            assert "access_token=" not in outcome["message"].replace("access_token=***", ""), outcome
        else:
            assert outcome == {"result": expected}, (call, outcome)
    timeout = next(o for o in outcomes if o.get("error") == "RequestTimeout")
    assert 2.5 < timeout["seconds"] < 4.4
    assert {"TimeoutError", "ConnectionError"} <= set(timeout["bases"])
    assert "ValueError" in outcomes[0]["bases"] and "KeyError" in outcomes[4]["bases"]


def test_refused_connection_is_a_network_error(clean_server, run_server_script):
    port = free_port()
    result = run_server_script(
        "from brontel.lib.request import RequestSession\n"
        "from brontel.lib.errors import NetworkError\n"
        f"session = RequestSession('127.0.0.1:{port}')\n"
        "try:\n"
        "    session.get('/Task')\n"
        "except ConnectionError as error:\n"
        "    report([type(error).__name__, isinstance(error, NetworkError), error.url, str(error)])\n")
    assert result.status == 0, result.stderr
    name, is_network_error, url, message = reported(result)[0]
    assert (name, is_network_error, url) == ("NetworkError", True, f"http://127.0.0.1:{port}/api/Task")
    assert message.startswith(f"GET http://127.0.0.1:{port}/api/Task failed: ")
    assert "refused" in message.lower() or "connect" in message.lower()


def test_uncaught_request_error_ends_a_script_with_its_message(clean_server, run_server_script):
    port = free_port()
    result = run_server_script(f"RequestSession = __import__('brontel.lib.request').lib.request.RequestSession\n"
                               f"RequestSession('127.0.0.1:{port}').get('/Task')\n")
    assert result.status == 1
    assert f"NetworkError: GET http://127.0.0.1:{port}/api/Task failed" in result.stderr + result.stdout


def test_ctrl_c_interrupts_a_waiting_request(clean_server, run_server_script):
    clean_server.add_fault("delay", path="/logcollector", seconds=8, times=1)
    result = run_server_script(
        "import os, signal, threading, time\n"
        "from brontel.lib.backend_apis.common import AgentApi\n"
        "threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
        "started = time.monotonic()\n"
        "try:\n"
        "    req.get('/logcollector')\n"
        "except KeyboardInterrupt:\n"
        "    report(['interrupted', time.monotonic() - started, AgentApi().get_agent_count()[1]])\n",
        timeout=60)
    assert result.status == 0, result.stdout + result.stderr
    name, seconds, next_request_ok = reported(result)[0]
    assert name == "interrupted" and seconds < 2.5 and next_request_ok is True


@pytest.fixture(scope="module")
def self_signed_server(tmp_path_factory):
    """A hosted-mode sandbox serving HTTPS with a certificate nobody trusts."""
    directory = tmp_path_factory.mktemp("tls")
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out",
                    str(cert)], check=True, capture_output=True)
    server = SandboxServer("cloud", extra_args=["--tls-cert", str(cert), "--tls-key", str(key)])
    try:
        yield f"127.0.0.1:{server.port}"
    finally:
        server.stop()


def test_untrusted_certificates_are_refused(clean_server, run_server_script, self_signed_server):
    if clean_server.mode != "cloud":
        pytest.skip("one mode suffices")
    result = run_server_script(
        "from brontel.lib.request import RequestSession\n"
        "from brontel.lib.utils.ws import agent_exchange\n"
        "from brontel.lib import errors\n"
        "outcomes = []\n"
        "for attempt in (lambda: RequestSession('https://" + self_signed_server + "').get('/Task'),\n"
        "                lambda: agent_exchange('wss://" + self_signed_server + "/ox/ws/agent?id=x', {})):\n"
        "    try:\n"
        "        outcomes.append(attempt())\n"
        "    except errors.RequestError as error:\n"
        "        outcomes.append([type(error).__name__, str(error)])\n"
        "report(outcomes)\n")
    assert result.status == 0, result.stdout + result.stderr
    (http_name, http_message), (ws_name, ws_message) = reported(result)[0]
    assert http_name == "NetworkError" and "certificate" in http_message.lower()
    assert ws_name == "AgentChannelRefused" and "certificate verify failed" in ws_message.lower()
