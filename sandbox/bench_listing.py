"""Measures how fast the sandbox answers the client's largest listings.

Run: cd <repo> && /usr/bin/python3 -m sandbox.bench_listing
Seeds 10,000 connections, 10,000 tasks and a connection with 20,000 tables,
then times each listing as the client asks for it (median of several runs).
"""
from __future__ import annotations

import json
import os
import statistics
import sys
import time

from .pytest_plugin import SandboxServer

TASK_FIELDS = ["syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime",
               "agentId", "statuses", "type", "desc", "stats"]
RUNS = 5


def cpu_seconds(pid: int) -> float:
    """User and system CPU time of a process, which shared cores do not inflate."""
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(server: SandboxServer, path: str, spec: dict) -> tuple[float, float, int, int]:
    times = []
    cpu_before = cpu_seconds(server.process.pid)
    for _ in range(RUNS):
        began = time.perf_counter()
        answer = server.call("GET", path, {"filter": json.dumps(spec)})
        times.append(time.perf_counter() - began)
    cpu = (cpu_seconds(server.process.pid) - cpu_before) / RUNS
    return statistics.median(times), cpu, len(answer.data["items"]), len(answer.text)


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
        print(f"mode {mode}, {RUNS} requests each: median wall time, mean server CPU time; "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        for name, path, spec in cases:
            seconds, cpu, count, size = timed(server, path, spec)
            print(f"{name:12} {count:6} records {size / 1e6:6.1f} MB  wall {seconds * 1000:7.1f} ms"
                  f"  server CPU {cpu * 1000:7.1f} ms")
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
