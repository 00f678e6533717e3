#!/usr/bin/python3
"""Saving 100 three-node flows from one script: Brontel against a raw
libcurl loop replaying the same requests.

One `zib -f` script builds and saves 100 flows (two sources and a sink
each) and times that loop. The requests it sent, taken from the sandbox's
request log with their bodies, are then replayed by a plain libcurl loop
(bench/curl_replay.cc) against the same sandbox, with the headers the
server saw on each (the session's cookie among them). The ratio is Brontel's
time over the replay's (target: at most 1.25x). The script's peak memory is
measured in a run of its own. Then the server gets 10,000 more tasks and
the script runs again: entering a saved task into a catalogue that large
must cost about what it costs in a small one (target: at most 1.1x). That
comparison is of the client's user CPU: the kernel's share grows with the
time each answer takes (waking after a longer wait costs more), and the
larger server answers more slowly; both shares are printed.

    /usr/bin/python3 bench/save_flows_bench.py [--build DIR] [--rounds N]
"""
import statistics
import subprocess
import sys
from pathlib import Path
from urllib.parse import urlencode

from bench_setup import REPO, parse_arguments, peak_memory_mb, run_measured, signed_in_home

FLOWS = 100
LARGE_CATALOGUE = 10000

SCRIPT = """
import os, resource, sys, time
from brontel.lib import *
prefix = os.environ["BENCH_PREFIX"]
req.get("/bench-marker")  # where the loop's requests begin in the server's log
start, before = time.perf_counter(), resource.getrusage(resource.RUSAGE_SELF)
for number in range(FLOWS):
    Flow(f"{prefix}_{number}").read_from("mysql1.users").read_from("mysql1.orders").write_to("pg1.users_copy").save()
after = resource.getrusage(resource.RUSAGE_SELF)
sys.stderr.write(f"@@ {time.perf_counter() - start} {after.ru_utime - before.ru_utime} {after.ru_stime - before.ru_stime}\\n")
"""


def replay_file(server, token, entries, path, prefix):
    """The logged requests as curl_replay reads them, with a token of our
    own; the tasks get names of their own, so that the server creates them
    again instead of refusing a name it has."""
    lines = []
    for entry in entries:
        query = [(name, token if name == "access_token" else value) for name, value in entry["query"]]
        url = f"{server.base_url}/api{entry['path']}" + ("?" + urlencode(query) if query else "")
        body = (entry["body"] or "").replace("\n", " ").replace(f'"{prefix}_', f'"replay_{prefix}_')
        headers = "\t".join(f"{name}: {value}" for name, value in entry["headers"].items())
        lines += [entry["method"], url, headers, body]
    path.write_text("\n".join(lines) + "\n")


def timed_run(args, script, env, home, prefix):
    """The loop's wall seconds and its user and system CPU seconds."""
    _, output = run_measured([args.zib, "-f", str(script)], dict(env, BENCH_PREFIX=prefix), home)
    return [float(part) for part in next(line for line in output.splitlines() if line.startswith("@@ "))[3:].split()]


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=5)
    with signed_in_home(time_scale=50) as (server, home, env):
        script = Path(home, "flows.py")
        script.write_text(SCRIPT.replace("FLOWS", str(FLOWS)))
        replay = Path(home, "curl_replay")
        subprocess.run(["g++", "-O2", "-o", str(replay), str(REPO / "bench" / "curl_replay.cc"), "-lcurl"],
                       check=True)
        token = server.sign_in()
        ours, theirs, small_runs, sent = [], [], [], 0
        for round_number in range(args.rounds):
            since = max([entry["seq"] for entry in server.requests()] or [0])
            small_runs.append(timed_run(args, script, env, home, f"f{round_number}"))
            ours.append(small_runs[-1][0])
            # The loop's requests: those after the script's marker.
            logged = server.requests(since=since, kind="http")
            marker = next(i for i, entry in enumerate(logged) if entry["path"] == "/bench-marker")
            entries = logged[marker + 1:]
            replay_file(server, token, entries, Path(home, "replay.txt"), f"f{round_number}")
            seconds, count = subprocess.run([str(replay), str(Path(home, "replay.txt"))], check=True,
                                            stdout=subprocess.PIPE, text=True).stdout.split()
            theirs.append(float(seconds))
            sent = int(count)
        memory = peak_memory_mb([args.zib, "-f", str(script)], dict(env, BENCH_PREFIX="memory"), home)
        small_catalogue = len(server.admin("GET", "/state")["tasks"])
        server.seed(tasks={"count": LARGE_CATALOGUE, "prefix": "bulk"})
        large_runs = [timed_run(args, script, env, home, f"large{round_number}") for round_number in range(args.rounds)]
    mine, reference = statistics.median(ours), statistics.median(theirs)
    small_wall, small_user, small_system = (statistics.median(run[i] for run in small_runs) for i in range(3))
    large_wall, large_user, large_system = (statistics.median(run[i] for run in large_runs) for i in range(3))
    print(f"{FLOWS} three-node flows built and saved from one script, {sent} requests (median of {args.rounds}):")
    print(f"  zib -f: build and save           {mine * 1000:8.0f} ms   peak memory {memory:.0f} MB")
    print(f"    of which the client's own CPU   {(small_user + small_system) * 1000:8.0f} ms"
          f"   (user {small_user * 1000:.0f}, system {small_system * 1000:.0f})")
    print(f"  libcurl loop replaying them      {reference * 1000:8.0f} ms")
    print(f"  ratio Brontel / libcurl          {mine / reference:8.2f}x   (target: at most 1.25x)")
    print(f"  the same against {LARGE_CATALOGUE + small_catalogue} tasks       {large_wall * 1000:8.0f} ms"
          f"   client user CPU {large_user * 1000:.0f} ms: {large_user / small_user:.2f}x its user CPU against at most "
          f"{small_catalogue} tasks (target: at most 1.1x); system CPU {large_system * 1000:.0f} ms against "
          f"{small_system * 1000:.0f} ms; the rest of the time is the server's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
