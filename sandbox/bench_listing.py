"""Measures how fast the sandbox answers the client's largest listings.

Run: cd <repo> && /usr/bin/python3 -m sandbox.bench_listing
Seeds 10,000 connections, 10,000 tasks and a connection with 20,000 tables,
then times each listing as the client asks for it (median of several runs).
"""
from __future__ import annotations

import json
import statistics
import sys
import time

from .pytest_plugin import SandboxServer

TASK_FIELDS = ["syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime",
               "agentId", "statuses", "type", "desc", "stats"]
RUNS = 5


def timed(server: SandboxServer, path: str, spec: dict) -> tuple[float, int, int]:
    times = []
    for _ in range(RUNS):
        began = time.perf_counter()
        answer = server.call("GET", path, {"filter": json.dumps(spec)})
        times.append(time.perf_counter() - began)
    return statistics.median(times), len(answer.data["items"]), len(answer.text)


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
        print(f"mode {mode}, median of {RUNS} requests each")
        for name, path, spec in cases:
            seconds, count, size = timed(server, path, spec)
            print(f"{name:12} {count:6} records {size / 1e6:6.1f} MB  {seconds * 1000:7.1f} ms")
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
