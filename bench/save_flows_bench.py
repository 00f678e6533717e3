#!/usr/bin/python3
"""Saving 100 three-node flows from one script: Brontel against a raw
libcurl loop replaying the same requests.

One `zib -f` script builds and saves 100 flows (two sources and a sink
each) and times that loop. The requests it sent, taken from the sandbox's
request log with their bodies, are then replayed by a plain libcurl loop
(bench/curl_replay.cc) against the same sandbox, with the headers the
server saw on each (the session's cookie among them). The ratio is Brontel's
time over the replay's (target: at most 1.25x). The script's peak memory is
measured in a run of its own. Then a second server gets 10,000 more tasks
and the script runs against each server in turn: entering a saved task into
a catalogue that large must cost about what it costs in a small one
(target: at most 1.1x). That comparison is of the client's user CPU: the
kernel's share grows with the time each answer takes (waking after a
longer wait costs more), and the larger server answers more slowly; both
shares are printed. The runs alternate between the servers and the ratio
is the median of each pair's, since the machine's speed drifts more over
a minute than the difference being measured. Even so, CPU time follows the
waits: a client that waits longer for each answer finds its caches cold.
The exact measure of the client's work is therefore the count of
instructions run inside Pipeline.save, which valgrind's callgrind takes
for 20 flows against each server (the target applies to it; without
valgrind, `apt-get install valgrind`, that part is skipped).

    /usr/bin/python3 bench/save_flows_bench.py [--build DIR] [--rounds N]
"""
import re
import shutil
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


COUNTED_FLOWS = 20


def instructions_in_save(args, home, env):
    """Instructions the client runs inside Pipeline.save while saving COUNTED_FLOWS flows."""
    script = Path(home, "counted.py")
    script.write_text(SCRIPT.replace("FLOWS", str(COUNTED_FLOWS)))
    # Own malloc settings keep the launcher from starting itself again, which valgrind cannot follow.
    env = dict(env, BENCH_PREFIX=f"counted{script.stat().st_mtime_ns}", GLIBC_TUNABLES="glibc.malloc.arena_max=1")
    completed = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                                "--toggle-collect=brontel::flow::Pipeline::save*",
                                f"--callgrind-out-file={Path(home, 'callgrind.out')}", args.zib, "-f", str(script)],
                               cwd=home, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    counted = re.findall(r"Collected : (\d+)", completed.stderr)
    if completed.returncode != 0 or not counted:
        raise RuntimeError(f"callgrind failed: {completed.stderr[-2000:]}")
    return int(counted[-1])


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=5)
    with signed_in_home(time_scale=50) as (server, home, env), \
            signed_in_home(time_scale=50) as (large_server, large_home, large_env):
        script = Path(home, "flows.py")
        script.write_text(SCRIPT.replace("FLOWS", str(FLOWS)))
        large_script = Path(large_home, "flows.py")
        large_script.write_text(script.read_text())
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
        large_server.seed(tasks={"count": LARGE_CATALOGUE, "prefix": "bulk"})
        pairs = [(timed_run(args, script, env, home, f"again{number}"),
                  timed_run(args, large_script, large_env, large_home, f"large{number}"))
                 for number in range(args.rounds)]
        counted = None
        if shutil.which("valgrind"):
            counted = (instructions_in_save(args, home, env), instructions_in_save(args, large_home, large_env))
        small_catalogue = len(server.admin("GET", "/state")["tasks"])
        large_catalogue = len(large_server.admin("GET", "/state")["tasks"])
    mine, reference = statistics.median(ours), statistics.median(theirs)
    small_wall, small_user, small_system = (statistics.median(run[i] for run in small_runs) for i in range(3))
    paired_small = [pair[0] for pair in pairs]
    large_wall, large_user, large_system = (statistics.median(pair[1][i] for pair in pairs) for i in range(3))
    user_ratio = statistics.median(large[1] / small[1] for small, large in pairs)
    print(f"{FLOWS} three-node flows built and saved from one script, {sent} requests (median of {args.rounds}):")
    print(f"  zib -f: build and save           {mine * 1000:8.0f} ms   peak memory {memory:.0f} MB")
    print(f"    of which the client's own CPU   {(small_user + small_system) * 1000:8.0f} ms"
          f"   (user {small_user * 1000:.0f}, system {small_system * 1000:.0f})")
    print(f"  libcurl loop replaying them      {reference * 1000:8.0f} ms")
    print(f"  ratio Brontel / libcurl          {mine / reference:8.2f}x   (target: at most 1.25x)")
    print(f"  the same against {large_catalogue} tasks       {large_wall * 1000:8.0f} ms"
          f"   client user CPU {large_user * 1000:.0f} ms against "
          f"{statistics.median(run[1] for run in paired_small) * 1000:.0f} ms with at most {small_catalogue} tasks, "
          f"runs alternating: {user_ratio:.2f}x (median of the pairs' ratios; target: at most 1.1x); system CPU "
          f"{large_system * 1000:.0f} ms against {statistics.median(run[2] for run in paired_small) * 1000:.0f} ms; "
          "the rest of the time is the server's")
    if counted is None:
        print("  instructions inside Pipeline.save: skipped, valgrind is not installed")
    else:
        print(f"  instructions inside Pipeline.save for {COUNTED_FLOWS} flows: {counted[1] / 1e6:.1f} M against "
              f"{large_catalogue} tasks, {counted[0] / 1e6:.1f} M against {small_catalogue}: "
              f"{counted[1] / counted[0]:.3f}x (target: at most 1.1x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
