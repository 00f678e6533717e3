#!/usr/bin/python3
"""Rebuilding a stored flow of 200 nodes: Brontel's `Flow(name)` and
`show()` against a libcurl loop fetching the same task record.

A setup script builds and saves a flow of a source, 198 processing stages
(filters, renames, scripts, column filters, time shifts, unwinds...) and a
sink. The timed script then rebuilds it from the server ROUNDS times in one
process: `Flow(name)` (the catalogue lookup, the task record, every node
adopted, the stage, lines, merge tree and command list) followed by
`show()`. The reference is bench/curl_replay.cc fetching the task record
the same number of times over one kept-alive connection. The two run in
alternating blocks, so that both meet the server in the same state; the
ratio is Brontel's median time per rebuild over curl's median time per
fetch (target: at most 2x).

    /usr/bin/python3 bench/rebuild_flow_bench.py [--build DIR] [--rounds N]
"""
import statistics
import subprocess
import sys
from pathlib import Path
from urllib.parse import urlencode

from bench_setup import REPO, parse_arguments, run_measured, signed_in_home

STAGES = 198
FLOW = "bench_rebuild"

BUILD = """
from brontel.lib import *
stages = [
    lambda f, i: f.filter(f"id > {i}"),
    lambda f, i: f.rename_fields({f"f{i}": f"g{i}"}),
    lambda f, i: f.js(f"record.n{i} = {i};\\nreturn record;"),
    lambda f, i: f.include("id", "name", f"n{i}"),
    lambda f, i: f.adjust_time(i % 5),
    lambda f, i: f.rowFilter(f"record.id != {i}"),
    lambda f, i: f.flat_unwind(f"tags{i}"),
    lambda f, i: f.valueMap(f"v{i}", str(i)),
]
flow = Flow("FLOW").read_from("mysql1.users")
for number in range(STAGES):
    stages[number % len(stages)](flow, number)
flow.write_to("pg1.bench_rebuild")
assert flow.save() is not False
print("ID", flow.id, len(flow.dag.to_dict()["nodes"]))
"""

TIMED = """
import sys, time
from brontel.lib import *
times = []
for _ in range(ROUNDS):
    start = time.perf_counter()
    text = Flow("FLOW").show()
    times.append(time.perf_counter() - start)
assert text.count(").") >= STAGES, text[:200]
sys.stderr.write("@@ " + " ".join(str(t) for t in times) + "\\n")
"""


BLOCKS = 5


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=20)
    # The simulated platform at its own pace: its agents' work stays light.
    with signed_in_home(time_scale=1) as (server, home, env):
        build = Path(home, "build.py")
        build.write_text(BUILD.replace("STAGES", str(STAGES)).replace("FLOW", FLOW))
        _, output = run_measured([args.zib, "-f", str(build)], env, home)
        _, task_id, nodes = next(line for line in output.splitlines() if line.startswith("ID ")).split()
        timed = Path(home, "timed.py")
        timed.write_text(TIMED.replace("ROUNDS", str(args.rounds)).replace("STAGES", str(STAGES))
                         .replace("FLOW", FLOW))
        replay = Path(home, "curl_replay")
        subprocess.run(["g++", "-O2", "-o", str(replay), str(REPO / "bench" / "curl_replay.cc"), "-lcurl"],
                       check=True)
        url = f"{server.base_url}/api/Task/{task_id}?" + urlencode({"access_token": server.sign_in()})
        requests = Path(home, "fetches.txt")
        requests.write_text(f"GET\n{url}\n\n" * args.rounds)
        ours, theirs = [], []
        for _ in range(BLOCKS):
            _, output = run_measured([args.zib, "-f", str(timed)], env, home)
            ours += [float(t) for t in next(line for line in output.splitlines() if line.startswith("@@ "))[3:].split()]
            seconds, count = subprocess.run([str(replay), str(requests)], check=True, stdout=subprocess.PIPE,
                                            text=True).stdout.split()
            theirs.append(float(seconds) / int(count))
        record_size = len(subprocess.run(["curl", "-s", url], check=True, stdout=subprocess.PIPE).stdout)
    mine = statistics.median(ours)
    reference = statistics.median(theirs)  # of the blocks' times per fetch
    print(f"A stored flow of {nodes} nodes ({record_size / 1024:.0f} KB task record), "
          f"{BLOCKS} blocks of {args.rounds} rounds:")
    print(f"  Flow(name).show(), median        {mine * 1000:8.2f} ms")
    print(f"  libcurl fetching the task record {reference * 1000:8.2f} ms")
    print(f"  ratio Brontel / libcurl          {mine / reference:8.2f}x   (target: at most 2x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
