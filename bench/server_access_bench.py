#!/usr/bin/python3
"""Server access speed, each figure against a reference measured in the same run.

(a) A 10,000-task listing answer (the bytes the sandbox sends for
    TaskApi().get_all_tasks()): Brontel's JSON parse and conversion to Python
    values against Python's json.loads on the same text. Ratio > 1 means
    Brontel is faster.
(b) Requests per second through `req` (GET /agent/agentCount, self-hosted
    mode, one thread) against a plain libcurl loop sending the same URL with
    one kept-alive handle. Ratio = req / libcurl (target: 0.8 or more).

    /usr/bin/python3 bench/server_access_bench.py [--build DIR] [--requests N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO))

from sandbox.pytest_plugin import SandboxServer  # noqa: E402

# Runs inside `zib -f`: measures, then prints one JSON line.
SCRIPT = """
import json, statistics, time
from brontel import _native
from brontel.lib.request import req

def best(function, rounds):
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return min(times)

listing = req.get("/Task", params={"filter": json.dumps({"limit": 10000})}).text
parse = {"bytes": len(listing),
         "brontel": best(lambda: _native.json_loads(listing), ROUNDS),
         "json.loads": best(lambda: json.loads(listing), ROUNDS),
         "same": _native.json_loads(listing) == json.loads(listing)}

def loop():
    for _ in range(REQUESTS):
        req.get("/agent/agentCount")
loop_seconds = best(loop, 3)
request_url = req.prepare_request("GET", "/agent/agentCount")["url"]
print("RESULT " + json.dumps({"parse": parse, "req_per_second": REQUESTS / loop_seconds, "url": request_url}))
"""


def build_curl_loop(directory):
    binary = Path(directory) / "curl_loop"
    subprocess.run(["g++", "-O2", "-o", str(binary), str(REPO / "bench" / "curl_loop.cc"), "-lcurl"], check=True)
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("BRONTEL_BUILD_DIR", str(REPO / "build")))
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    zib = Path(args.build) / "bin" / "zib"

    server = SandboxServer("op", time_scale=50)
    try:
        server.seed(tasks={"count": 10000 - len(server.admin("GET", "/state")["tasks"])})
        with tempfile.TemporaryDirectory() as home:
            config = Path(home) / ".brontel" / "config.ini"
            config.parent.mkdir()
            config.write_text(f"[backend]\nserver = {server.server}\naccess_code = {server.access_code}\n")
            script = Path(home) / "bench.py"
            script.write_text(f"ROUNDS = {args.rounds}\nREQUESTS = {args.requests}\n" + SCRIPT)
            env = dict(os.environ, HOME=home)
            done = subprocess.run([str(zib), "-f", str(script)], env=env, capture_output=True, text=True,
                                  timeout=600)
            lines = [line for line in done.stdout.splitlines() if line.startswith("RESULT ")]
            if not lines:
                sys.exit(f"the benchmark script failed:\n{done.stdout}\n{done.stderr}")
            result = json.loads(lines[-1][len("RESULT "):])
            curl_loop = build_curl_loop(home)
            curl_rates = [float(subprocess.run([str(curl_loop), result["url"], str(args.requests)], check=True,
                                               capture_output=True, text=True).stdout) for _ in range(3)]
    finally:
        server.stop()

    parse = result["parse"]
    print(f"(a) 10,000-task listing, {parse['bytes'] / 1e6:.1f} MB, same values: {parse['same']}")
    print(f"    json.loads {parse['json.loads'] * 1000:.1f} ms, Brontel parse + convert "
          f"{parse['brontel'] * 1000:.1f} ms, ratio json.loads / Brontel = "
          f"{parse['json.loads'] / parse['brontel']:.2f}")
    curl_rate = max(curl_rates)
    print(f"(b) GET /agent/agentCount x {args.requests}: req {result['req_per_second']:.0f}/s, "
          f"libcurl loop {curl_rate:.0f}/s, ratio req / libcurl = {result['req_per_second'] / curl_rate:.2f}")


if __name__ == "__main__":
    main()
