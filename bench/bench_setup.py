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


def parse_arguments(description, rounds, time_scale=None):
    """--build DIR and --rounds N, and --time-scale F when a default is
    given; `zib` is the build's launcher."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.environ.get("BRONTEL_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=rounds)
    if time_scale is not None:
        parser.add_argument("--time-scale", type=float, default=time_scale,
                            help="speed factor of the sandbox; the client's waits follow it")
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


# A child's peak memory as the kernel counts it also holds what its parent
# had when it forked; a small interpreter in between keeps the benchmark's
# own memory (the seeded records) out of the figure.
PEAK_MEMORY = ("import resource, subprocess, sys\n"
               "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)\n"
               "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")


def peak_memory_mb(command, env=None, cwd=None):
    """The peak resident memory of `command`, in MB."""
    output = subprocess.run(["/usr/bin/python3", "-c", PEAK_MEMORY, *command], env=env, cwd=cwd,
                            stdout=subprocess.PIPE, check=True).stdout
    return int(output.split()[-1]) / 1024
