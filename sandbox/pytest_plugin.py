"""pytest plugin: a sandbox server per test module.

Load it with `-p sandbox.pytest_plugin`. The module-scoped fixture
`sandbox_server` starts `python3 -m sandbox` on a free loopback port and
stops it after the module. Choose the mode with the `sandbox_mode` fixture
(override it, or parametrise it indirectly) or a marker:

    pytestmark = pytest.mark.sandbox(mode="cloud", time_scale=50)
"""
from __future__ import annotations

import os
import secrets
import selectors
import subprocess
import time
from pathlib import Path

import pytest

from .client import SandboxClient

PYTHON = "/usr/bin/python3"
REPO_ROOT = Path(__file__).resolve().parent.parent
START_TIMEOUT = 20.0
DEFAULT_TIME_SCALE = 20.0


class SandboxServer(SandboxClient):
    """A running sandbox process with its credentials and admin helpers."""

    def __init__(self, mode: str = "op", time_scale: float = DEFAULT_TIME_SCALE, extra_args: list[str] | None = None):
        super().__init__("127.0.0.1", 0, mode, access_code="test-code-" + secrets.token_hex(4),
                         access_key="test-ak-" + secrets.token_hex(4), secret_key=secrets.token_hex(16),
                         admin_token=secrets.token_hex(16))
        self.time_scale = time_scale
        command = [PYTHON, "-m", "sandbox", "--port", "0", "--mode", mode, "--time-scale", str(time_scale),
                   "--access-code", self.access_code, "--access-key", self.access_key,
                   "--secret-key", self.secret_key, "--admin-token", self.admin_token] + list(extra_args or [])
        self.process = subprocess.Popen(command, cwd=REPO_ROOT, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, PYTHONUNBUFFERED="1"))
        self.port = self._read_port()
        self.base_url = f"http://127.0.0.1:{self.port}"

    def _read_port(self) -> int:
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if selector.select(timeout=0.1):
                line = self.process.stdout.readline()
                if not line:
                    break
                if line.startswith("sandbox listening on "):
                    address = line.split()[3]
                    return int(address.rsplit(":", 1)[1])
        self.stop()
        raise RuntimeError("the sandbox did not start")

    @property
    def server(self) -> str:
        """The server setting of a client configuration: host:port, or the base address in cloud mode."""
        return f"127.0.0.1:{self.port}" if self.mode == "op" else self.base_url

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()


def pytest_configure(config):
    config.addinivalue_line("markers", "sandbox(mode, time_scale): options of the module's sandbox server")


def _marker_option(request, name: str):
    marker = request.node.get_closest_marker("sandbox")
    return None if marker is None else marker.kwargs.get(name)


@pytest.fixture(scope="module")
def sandbox_mode(request) -> str:
    return getattr(request, "param", None) or _marker_option(request, "mode") or "op"


@pytest.fixture(scope="module")
def sandbox_time_scale(request) -> float:
    return getattr(request, "param", None) or _marker_option(request, "time_scale") or DEFAULT_TIME_SCALE


@pytest.fixture(scope="module")
def sandbox_server(sandbox_mode, sandbox_time_scale):
    server = SandboxServer(sandbox_mode, sandbox_time_scale)
    try:
        yield server
    finally:
        server.stop()
