#!/usr/bin/python3
"""A large table listing handed to a Python script: Brontel against a short
pure-Python client.

Against a sandbox connection with 20,000 tables, one `zib -f` script times,
round after round:

- `show_tables()`: the request, the records as Python dicts, the catalogue
  entry and the listing's printed lines (five names a line);
- the same work in pure Python: urllib, `json.loads`, the same records and
  the same printed lines.

Both run in the same process, interleaved, with their printed lines going to
the same place. The ratio is the pure-Python median over Brontel's (the
target is at least 4x). The server renders the listing once and serves
those bytes again, so that both figures are the client's own; the server's
share of a fresh rendering is printed beside them.

Then the peak memory of a process that lists the same tables with the
`show tables` command (against the body's size), of one that hands them to
the script with `show_tables()`, and of the pure-Python client (urllib,
`json.loads`) keeping the same records; and how long each of the last two
takes to end after its last line, records and all.

    /usr/bin/python3 bench/listing_to_python_bench.py [--build DIR] [--rounds N]
"""
import json
import statistics
import urllib.parse
import urllib.request
import subprocess
import sys
import time
from pathlib import Path

from bench_setup import parse_arguments, peak_memory_mb, signed_in_home

TABLES = 20000

SCRIPT = """
import json, sys, time, urllib.parse, urllib.request
from brontel.lib import *
from brontel._native import commands

NARROW = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$. #()',\\\\/")


def pad(text, width):
    wide = sum(1 for ch in text if ch not in NARROW)
    return text + " " * max(width - len(text) - wide, 0)


def listing_bytes(connection_id):
    query = {"where": {"source.id": connection_id, "sourceType": "SOURCE", "is_deleted": False}, "limit": 999999}
    url = (req.base_url + "/MetadataInstances?"
           + urllib.parse.urlencode({"access_token": system_server_conf.token, "filter": json.dumps(query)}))
    with urllib.request.urlopen(url) as answer:
        return answer.read()


def python_client(connection_id):
    records = json.loads(listing_bytes(connection_id))["data"]["items"]
    tables = [r for r in records if r.get("original_name") and r.get("meta_type") != "database"]
    width = max(len(r["original_name"]) for r in tables)
    for at in range(0, len(tables), 5):
        print(" ".join("\\x1b[1;34m" + pad(r["original_name"], width) + "\\x1b[0m" for r in tables[at:at + 5]))
    return tables


connection_id = get_connection("conn1").id
commands.use(connection_id)
mine, theirs, fetched = [], [], []
ours = reference = None
for _ in range(ROUNDS):
    start = time.perf_counter()
    listing_bytes(connection_id)
    fetched.append(time.perf_counter() - start)
    # Each round times its own listing: the previous round's records are
    # taken apart before the clock starts, on both sides.
    ours = None
    start = time.perf_counter()
    ours = show_tables()
    mine.append(time.perf_counter() - start)
    reference = None
    start = time.perf_counter()
    reference = python_client(connection_id)
    theirs.append(time.perf_counter() - start)
    assert len(ours) == len(reference) == TABLES, (len(ours), len(reference))
sys.stderr.write("@@ " + json.dumps([mine, theirs, fetched]) + "\\n")
"""


# The same tables in a script three ways, each in a process of its own for
# its peak memory: the line command alone, the records handed to the script,
# and a pure-Python client's records (urllib and json.loads).
PEAK_SCRIPTS = {
    "command": "from brontel._native import commands\ncommands.use(CONNECTION)\ncommands.show('tables')\n",
    "records": "from brontel.lib import *\ntables = show_tables(CONNECTION, quiet=True)\n",
}
PYTHON_CLIENT = """
import json, sys, urllib.request
with urllib.request.urlopen(sys.argv[1]) as answer:
    records = json.loads(answer.read())["data"]["items"]
tables = [r for r in records if r.get("original_name") is not None and r.get("meta_type") != "database"]
"""


def table_listing_peaks(zib, env, home, connection_id, listing_url):
    peaks = {}
    for name, source in PEAK_SCRIPTS.items():
        script = Path(home, f"peak_{name}.py")
        script.write_text(source.replace("CONNECTION", repr(connection_id)))
        peaks[name] = peak_memory_mb([zib, "-f", str(script)], env, home)
    client = Path(home, "python_client.py")
    client.write_text(PYTHON_CLIENT)
    peaks["python"] = peak_memory_mb(["/usr/bin/python3", str(client), listing_url], env, home)
    return peaks


# Written by a script's last line: the time from there to the process's end.
LAST_LINE = "import sys as _sys, time as _time\n_sys.stderr.write(f'@@ {_time.time()}\\n')\n"


def ending_ms(command, env, home, rounds=5):
    """The median time from a script's last line to its process's end, in ms."""
    times = []
    for _ in range(rounds):
        completed = subprocess.run(command, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, check=True)
        ended = time.time()
        marker = next(line for line in completed.stderr.splitlines() if line.startswith("@@ "))
        times.append((ended - float(marker.split()[1])) * 1000)
    return statistics.median(times)


def table_listing_endings(zib, env, home, connection_id, listing_url):
    script = Path(home, "ending_records.py")
    script.write_text(PEAK_SCRIPTS["records"].replace("CONNECTION", repr(connection_id)) + LAST_LINE)
    client = Path(home, "ending_python_client.py")
    client.write_text(PYTHON_CLIENT + LAST_LINE)
    return (ending_ms([zib, "-f", str(script)], env, home),
            ending_ms(["/usr/bin/python3", str(client), listing_url], env, home))


def listing_address(server):
    """The connection's id and the listing's URL, with the sandbox's token."""
    connection_id = server.call("GET", "/Connections", {"filter": '{"where": {"name": "conn1"}}'}).data["items"][0]["id"]
    query = {"where": {"source.id": connection_id, "sourceType": "SOURCE", "is_deleted": False}, "limit": 999999}
    url, _ = server.request_url("GET", "/MetadataInstances", {"filter": json.dumps(query)})
    return connection_id, url


def server_bytes(url):
    with urllib.request.urlopen(url) as answer:
        return answer.read()


def run_script(args, env, home, script):
    """(Brontel's times, the pure-Python client's, the bare fetches') of one run."""
    completed = subprocess.run([args.zib, "-f", str(script)], env=env, cwd=home, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    if completed.returncode != 0:
        raise RuntimeError(completed.stderr[-3000:])
    marker = next(line for line in completed.stderr.splitlines() if line.startswith("@@ "))
    return json.loads(marker[3:])


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=7)
    with signed_in_home() as (server, home, env):
        server.seed(connections=1)
        server.seed(tables={"connection": "conn1", "count": TABLES})
        script = Path(home, "tables.py")
        script.write_text(SCRIPT.replace("ROUNDS", str(args.rounds)).replace("TABLES", str(TABLES)))
        # The server renders the listing once: both sides then measure the client alone.
        server.render_once()
        mine, theirs, fetched = run_script(args, env, home, script)
        connection_id, listing_url = listing_address(server)
        body_mb = len(server_bytes(listing_url)) / 2 ** 20
        memory = table_listing_peaks(args.zib, env, home, connection_id, listing_url)
        our_ending, python_ending = table_listing_endings(args.zib, env, home, connection_id, listing_url)
        server.render_once(False)
        _, _, fetched_fresh = run_script(args, env, home, script)
    ours, reference = statistics.median(mine), statistics.median(theirs)
    server_share = statistics.median(fetched_fresh) - statistics.median(fetched)
    print(f"{TABLES} tables of one connection handed to a script (median of {args.rounds}):")
    print(f"  show_tables()                {ours * 1000:8.0f} ms")
    print(f"  pure Python (urllib, json)   {reference * 1000:8.0f} ms")
    print(f"  ratio pure Python / Brontel  {reference / ours:8.2f}x   (target: at least 4x)")
    print(f"  the body alone (urllib read) {statistics.median(fetched) * 1000:8.0f} ms; the server rendered it once, "
          f"rendering it anew would add {server_share * 1000:.0f} ms to each side")
    print(f"peak memory of one process each (the body: {body_mb:.0f} MB):")
    print(f"  `show tables` command        {memory['command']:8.0f} MB   {memory['command'] / body_mb:.1f}x the body "
          "(target: at most 3x)")
    print(f"  show_tables()                {memory['records']:8.0f} MB   {memory['records'] / memory['python']:.2f}x "
          "the pure-Python client's (target: at most 1x)")
    print(f"  pure Python (urllib, json)   {memory['python']:8.0f} MB")
    print("the same two processes' end after their last line, the records still kept (median of 5):")
    print(f"  zib -f, show_tables()        {our_ending:8.1f} ms   {our_ending / python_ending:.2f}x python3's")
    print(f"  python3, urllib and json     {python_ending:8.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
