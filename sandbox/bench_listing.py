"""Measures how fast the sandbox answers the client's largest listings.

Run: cd <repo> && /usr/bin/python3 -m sandbox.bench_listing
Seeds 10,000 connections, 10,000 tasks and a connection with 20,000 tables,
then times each listing as the client asks for it, fetched with curl (the
client's own HTTP library), and reads the server's CPU time.
"""
from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys

from .pytest_plugin import SandboxServer

TASK_FIELDS = ["syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime",
               "agentId", "statuses", "type", "desc", "stats"]
RUNS = 5


def cpu_seconds(pid: int) -> float:
    """User and system CPU time of a process, which shared cores do not inflate."""
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def curl_seconds(url: str, cookie: str) -> tuple[float, int]:
    """Total time and size of one GET as libcurl (the client's HTTP library) sees it."""
    done = subprocess.run(["curl", "-s", "-o", "/dev/null", "-H", "Cookie: " + cookie,
                           "-w", "%{time_total} %{size_download} %{http_code}", url],
                          capture_output=True, text=True, check=True)
    seconds, size, status = done.stdout.split()
    if status != "200":
        raise RuntimeError(f"GET {url} answered {status}")
    return float(seconds), int(size)


def timed(server: SandboxServer, path: str, details: dict) -> tuple[float, float, float, int, int]:
    times = []
    cpu_before = cpu_seconds(server.process.pid)
    for _ in range(RUNS):
        url, cookie = server.request_url("GET", path, {"filter": json.dumps(details)})
        seconds, size = curl_seconds(url, cookie)
        times.append(seconds)
    cpu = (cpu_seconds(server.process.pid) - cpu_before) / RUNS
    count = len(server.call("GET", path, {"filter": json.dumps(details)}).data["items"])
    return times[0], statistics.median(times), cpu, count, size


def main() -> int:
    mode = sys.argv[1] if len(sys.argv) > 1 else "op"
    server = SandboxServer(mode)
    try:
        server.seed(connections=10000, tasks=10000, tables={"connection": "conn1", "count": 20000})
        conn1 = server.call("GET", "/Connections", {"filter": json.dumps({"where": {"name": "conn1"}})}).data
        cases = [
            ("tasks", "/Task", {"limit": 10000, "fields": {f: True for f in TASK_FIELDS}}),
            ("connections", "/Connections", {"limit": 10000, "skip": 0, "order": "last_updated DESC", "noSchema": 1,
                                             "where": {"createType": {"$ne": "System"}}}),
            ("tables", "/MetadataInstances", {"where": {"source.id": conn1["items"][0]["id"], "sourceType": "SOURCE",
                                                        "is_deleted": False}, "limit": 999999}),
        ]
        print(f"mode {mode}, {RUNS} requests each: first and median wall time, mean server CPU time; "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        for name, path, details in cases:
            first, median, cpu, count, size = timed(server, path, details)
            print(f"{name:12} {count:6} records {size / 1e6:5.1f} MB  first {first * 1000:6.0f} ms"
                  f"  median {median * 1000:6.0f} ms  server CPU {cpu * 1000:6.0f} ms")
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
