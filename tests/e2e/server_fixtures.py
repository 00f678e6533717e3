"""Fixtures of the server-access suites: a sandbox per module in each mode,
a configuration pointing at it, and scripts run with `zib -f` that report
their results as one JSON line."""
import json
import socket

import pytest

from sandbox.pytest_plugin import SandboxServer

# Query parameters that every hosted request carries for its signature.
SIGNING_PARAMS = {"ts", "nonce", "signVersion", "accessKey", "sign", "access_token"}
RESULT_PREFIX = "RESULT "

# A script's first lines: the package, the session and a reporting helper.
PRELUDE = """\
import json
from brontel.lib.request import req
def report(value):
    print("RESULT " + json.dumps(value))
"""


@pytest.fixture(scope="module", params=["op", "cloud"])
def access_server(request):
    """A sandbox in the parametrised mode, shared by the module's tests."""
    server = SandboxServer(request.param, time_scale=50)
    try:
        yield server
    finally:
        server.stop()


@pytest.fixture
def clean_server(access_server):
    access_server.clear_faults()
    access_server.reset(demo=True)
    access_server.clear_requests()
    return access_server


def config_text(sandbox, **overrides):
    values = {"server": sandbox.server}
    if sandbox.mode == "op":
        values["access_code"] = sandbox.access_code
    else:
        values.update(ak=sandbox.access_key, sk=sandbox.secret_key)
    values.update(overrides)
    return "[backend]\n" + "".join(f"{name} = {value}\n" for name, value in values.items())


@pytest.fixture
def server_config(home, clean_server, write_config):
    return write_config(home / ".brontel" / "config.ini", config_text(clean_server))


@pytest.fixture
def run_server_script(run_zib, work_dir, server_config):
    """Runs PRELUDE + source with zib -f against the module's sandbox."""

    def run(source, **kwargs):
        script = work_dir / "script.py"
        script.write_text(PRELUDE + source)
        return run_zib("-f", script, **kwargs)

    return run


def reported(result):
    """The values the script passed to report(), in order."""
    values = [json.loads(line[len(RESULT_PREFIX):]) for line in result.lines if line.startswith(RESULT_PREFIX)]
    assert values, f"the script reported nothing:\n{result.stdout}\n{result.stderr}"
    return values


def own_query(entry):
    """A logged request's query without the signing and token parameters."""
    return {name: value for name, value in entry["query"] if name not in SIGNING_PARAMS}


def free_port():
    """A loopback port that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
