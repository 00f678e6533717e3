"""What the benchmarks against a sandbox share: their command line, and a
home whose configuration signs in to a fresh sandbox."""
import argparse
import contextlib
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO))

from sandbox.pytest_plugin import SandboxServer  # noqa: E402


def parse_arguments(description, rounds):
    """--build DIR and --rounds N; `zib` is the build's launcher."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.environ.get("BRONTEL_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=rounds)
    args = parser.parse_args()
    args.zib = os.path.abspath(os.path.join(args.build, "bin", "zib"))
    return args


@contextlib.contextmanager
def signed_in_home(time_scale=20):
    """(server, home, env): a self-hosted sandbox and a home configured for it."""
    server = SandboxServer("op", time_scale=time_scale)
    try:
        with tempfile.TemporaryDirectory() as home:
            config = Path(home, ".brontel", "config.ini")
            config.parent.mkdir()
            config.write_text(f"[backend]\nserver = {server.server}\naccess_code = {server.access_code}\n")
            yield server, home, dict(os.environ, HOME=home)
    finally:
        server.stop()


def run_measured(command, env=None, cwd=None):
    """Wall seconds and the output of one child process."""
    start = time.perf_counter()
    completed = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    elapsed = time.perf_counter() - start
    if completed.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {completed.stdout.decode(errors='replace')[-2000:]}")
    return elapsed, completed.stdout.decode(errors="replace")
