#!/usr/bin/python3
"""A project of 300 flows in 10 dependency levels run with parallelism 20:
the client's CPU share and peak memory, and its wall time against the
dependency chain's.

The project holds one flow file per level, 30 full-sync copies of
mysql1.users each; every flow of a level after the first waits for the end
of one or two flows of the level before. A `zib -f` script runs it with
`Project(DIR, parallelism=20).start()` under /usr/bin/time, against a
sandbox running TIME_SCALE times faster than real time (the client's waits
and polls follow the same factor). The chain time is 10 levels times one
flow's own run time (its target's schema load, save, start, the task's run
and the polls that see its end), measured in the same sandbox as the median
of ROUNDS single-flow projects run the same way just before; the ratio is
Project.start()'s wall time over it. Targets: the client's user+system CPU
at most 10% of one core over its wall time, peak memory at most 200 MB, and
every flow finished as the run's summary lists it. The requests the server
logged, while the project loads (its flow files scanned) and while it runs,
show where the client's work goes.

    /usr/bin/python3 bench/project_run_bench.py [--build DIR] [--rounds N] [--time-scale F]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_setup import parse_arguments, signed_in_home

LEVELS = 10
WIDTH = 30
PARALLELISM = 20
# Tasks active at once on the sandbox: the project's workers, and room for
# the demo's own change-stream task and its heartbeat.
SCHEDULE_LIMIT = 2 * PARALLELISM
# One flow's task in the sandbox: scheduled 1 s, assigned 1 s, then its
# 1000 rows copied at 2000 rows a simulated second (one tick).
TASK_SECONDS = 3

RUN = """
import os, sys, time
from brontel.lib import req
from brontel.lib.project import Project
project = Project(os.environ["BENCH_PROJECT"], parallelism=PARALLELISM)
req.get("/bench-marker")  # where the run's requests begin in the server's log
start = time.perf_counter()
ok = project.start()
sys.stderr.write(f"@@ {ok} {time.perf_counter() - start}\\n")
"""

ANSI = re.compile(r"\x1b\[[0-9;]*m")
TASK_POLL = re.compile(r"^/Task/[0-9a-f]+$")


def flow_line(name):
    return f'{name} = Flow("{name}").read_from("mysql1.users").write_to("pg1.{name}").full_sync()\n'


def dependencies(level, column, width, name_of):
    """One or two ends of flows of the level before: the flow in the same
    column, and for every other column its neighbour too."""
    if level == 0:
        return []
    before = [column, (column + 1) % width] if column % 2 else [column]
    return [f"{name_of(level - 1, c)}.end" for c in before]


def write_project(directory, levels, width, name_of):
    """Flow files (one per level) and the project file; the flows' names."""
    directory.mkdir()
    entries, names = [], []
    for level in range(levels):
        lines = ["from brontel.lib import Flow\n"]
        for column in range(width):
            name = name_of(level, column)
            lines.append(flow_line(name))
            names.append(name)
            needed = dependencies(level, column, width, name_of)
            entries.append(f"- name: {name}\n  depends_on:" +
                           ("".join(f"\n  - {event}" for event in needed) if needed else " []"))
        Path(directory, f"level_{level:02d}.py").write_text("".join(lines))
    Path(directory, f"{directory.name}.project").write_text(
        f"project:\n  name: {directory.name}\n  description: benchmark project\n  cron: ''\n"
        "flows:\n" + "\n".join(entries) + "\nconfig:\n  exclude: []\n")
    return names


def outcomes(output, names):
    """Each flow's outcome as the run's closing summary lists it."""
    wanted, found = set(names), {}
    for line in ANSI.sub("", output).splitlines():
        words = line.split(None, 1)
        if len(words) == 2 and words[0] in wanted:
            found[words[0]] = words[1].strip()
    return found


def cpu_seconds(pid):
    """User+system CPU of a running process, from /proc."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_project(zib, script, directory, env, home):
    """(start() seconds, its result, process wall, user+sys CPU, peak MB, output)."""
    usage = Path(home, "usage.txt")
    completed = subprocess.run(["/usr/bin/time", "-o", str(usage), "-f", "%e %U %S %M", zib, "-f", str(script)],
                               env=dict(env, BENCH_PROJECT=str(directory)), cwd=home,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = completed.stdout.decode(errors="replace")
    if completed.returncode != 0:
        # /usr/bin/time answers 128 + N for a child ended by signal N.
        code = completed.returncode
        ending = f"signal {code - 128}" if code > 128 else f"status {code}"
        raise RuntimeError(f"zib -f ended with {ending}; the end of its output:\n{output[-2000:]}")
    marker = next(line for line in output.splitlines() if line.startswith("@@ "))
    ok, seconds = marker[3:].split()
    wall, user, system, peak_kb = usage.read_text().split()[-4:]
    return float(seconds), ok == "True", float(wall), float(user) + float(system), int(peak_kb) / 1024, output


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=3, time_scale=100)
    with signed_in_home(time_scale=args.time_scale) as (server, home, env), \
            tempfile.TemporaryDirectory(dir=home) as work:
        server.configure(scheduleLimit=SCHEDULE_LIMIT)
        env = dict(env, BRONTEL_TIME_SCALE=str(1 / args.time_scale))
        script = Path(home, "run.py")
        script.write_text(RUN.replace("PARALLELISM", str(PARALLELISM)))
        solo_times = []
        for round_number in range(args.rounds):
            directory = Path(work, f"solo{round_number}")
            write_project(directory, 1, 1, lambda level, column: directory.name)
            seconds, ok, *_ = run_project(args.zib, script, directory, env, home)
            if not ok:
                raise RuntimeError("a single-flow project did not finish")
            solo_times.append(seconds)
        directory = Path(work, "levels")
        names = write_project(directory, LEVELS, WIDTH, lambda level, column: f"p{level * WIDTH + column}")
        since = max([entry["seq"] for entry in server.requests()] or [0])
        server_cpu = cpu_seconds(server.process.pid)
        seconds, ok, wall, cpu, peak, output = run_project(args.zib, script, directory, env, home)
        server_cpu = cpu_seconds(server.process.pid) - server_cpu
        logged = server.requests(since=since, kind="http")
    marker = next(i for i, entry in enumerate(logged) if entry["path"] == "/bench-marker")
    loading, running = logged[:marker], logged[marker + 1:]
    one_flow = statistics.median(solo_times)
    chain = LEVELS * one_flow
    ended = outcomes(output, names)
    finished = sum(outcome == "finished" for outcome in ended.values())
    polls = sum(entry["method"] == "GET" and bool(TASK_POLL.match(entry["path"])) for entry in running)
    flows = len(names)
    print(f"A project of {flows} flows in {LEVELS} levels, parallelism {PARALLELISM}, "
          f"sandbox time scale {args.time_scale:g} (client waits x{1 / args.time_scale:g}):")
    print(f"  client CPU (user+system)         {cpu:8.2f} s over {wall:.2f} s wall = "
          f"{100 * cpu / wall:.1f}% of one core   (target: at most 10%)")
    print(f"  sandbox CPU meanwhile            {server_cpu:8.2f} s   (both share this machine's "
          f"{os.cpu_count()} cores)")
    print(f"  client peak memory               {peak:8.0f} MB   (target: at most 200 MB)")
    print(f"  Project.start()                  {seconds:8.2f} s")
    print(f"  dependency chain                 {chain:8.2f} s = {LEVELS} levels x {one_flow * 1000:.0f} ms, "
          f"one flow alone (median of {args.rounds} single-flow projects in this sandbox; "
          f"its task's own run: {TASK_SECONDS * 1000 / args.time_scale:.0f} ms)")
    print(f"  ratio Project.start() / chain    {seconds / chain:8.2f}x   (bound by the pool: at least "
          f"{flows / PARALLELISM / LEVELS:.1f}x)")
    print(f"  requests loading the project     {len(loading):8d} = {len(loading) / flows:.1f} per flow")
    print(f"  requests running it              {len(running):8d} = {len(running) / flows:.1f} per flow, "
          f"of them {polls / flows:.1f} task polls")
    print(f"  flows finished                   {finished:8d} of {flows}, start() answered {ok}" +
          ("" if finished == flows else f"; others: {sorted(set(ended.values()) - {'finished'})}"))
    return 0 if ok and finished == flows else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        sys.exit(f"project_run_bench: {error}")
