#!/usr/bin/python3
"""A migrate pipeline over a connection of 20,000 tables: Brontel against curl.

One `zib -f` script times, round after round: a `Source` on that connection
with a table pattern (which lists the connection's tables anew), a `Sink` on
a second connection, both joined in a task graph with the migrate task
settings, and the resulting task document sent to the server.

The reference, measured in the same run and interleaved with it: one curl
process fetching that table listing plus one sending a document of the same
size to the same endpoint. The ratio is Brontel's median over curl's
(target: at most 2x).

    /usr/bin/python3 bench/migrate_pipeline_bench.py [--build DIR] [--rounds N]
"""
import json
import statistics
import sys
from pathlib import Path
from urllib.parse import urlencode

from bench_setup import parse_arguments, run_measured, signed_in_home

TABLES = 20000

SCRIPT = """
import json, os, sys, time
from brontel.lib import *
from brontel.lib.pipeline import Dag
from brontel.lib.rules import ConfigCheck, MIGRATE

Path = "DOCUMENT"
round_number = int(os.environ["BENCH_ROUND"])
start = time.perf_counter()
source = Source("conn1", table_re="table_")
sink = Sink("conn2")
dag = Dag("bench")
dag.add_edge(source, sink)
dag.config(ConfigCheck({}, MIGRATE).checked_config)
document = {"name": f"bench_{round_number}", "syncType": "migrate", "dag": dag.dag}
answer = req.post("/Task", json=document)
elapsed = time.perf_counter() - start
assert answer.status_code == 200, answer.text
assert len(document["dag"]["nodes"][0]["tableNames"]) == TABLES
if round_number == 0:
    document["name"] = "curl_NAME"
    with open(Path, "w") as out:
        json.dump(document, out)
sys.stderr.write(f"@@ {elapsed}\\n")
"""


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=7)
    with signed_in_home() as (server, home, env):
        server.seed(connections=2)
        server.seed(tables={"connection": "conn1", "count": TABLES})
        document = Path(home, "document.json")
        script = Path(home, "pipeline.py")
        script.write_text(SCRIPT.replace("TABLES", str(TABLES)).replace('"DOCUMENT"', repr(str(document))))
        token = server.sign_in()
        connection_id = server.call("GET", "/Connections", {"filter": '{"where": {"name": "conn1"}}'}).data[
            "items"][0]["id"]
        listing_filter = json.dumps({"where": {"source.id": connection_id, "sourceType": "SOURCE",
                                               "is_deleted": False}, "limit": 999999})
        listing_url = f"{server.base_url}/api/MetadataInstances?" + urlencode(
            [("access_token", token), ("filter", listing_filter)])
        task_url = f"{server.base_url}/api/Task?" + urlencode([("access_token", token)])

        def zib_round(number):
            _, output = run_measured([args.zib, "-f", str(script)], dict(env, BENCH_ROUND=str(number)), home)
            return float(next(line for line in output.splitlines() if line.startswith("@@ "))[3:])

        def curl_round(number):
            body = document.read_text().replace("curl_NAME", f"curl_{number}")
            Path(home, "body.json").write_text(body)
            fetch, _ = run_measured(["curl", "-s", "-f", "-o", "/dev/null", listing_url])
            send, _ = run_measured(["curl", "-s", "-f", "-o", "/dev/null", "-H", "Content-Type: application/json",
                                    "--data-binary", "@" + str(Path(home, "body.json")), task_url])
            return fetch + send

        zib_round(0)  # writes the document curl sends, and warms the caches
        ours, theirs = [], []
        for number in range(1, args.rounds + 1):
            ours.append(zib_round(number))
            theirs.append(curl_round(number))
        size = document.stat().st_size
    mine, reference = statistics.median(ours), statistics.median(theirs)
    print(f"migrate pipeline over {TABLES} tables, task document {size / 1e6:.1f} MB (median of {args.rounds}):")
    print(f"  Source(table_re) + Sink + Dag + POST /Task   {mine * 1000:8.0f} ms")
    print(f"  curl: fetch the listing + POST the document  {reference * 1000:8.0f} ms")
    print(f"  ratio Brontel / curl                         {mine / reference:8.2f}x   (target: at most 2x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
