#!/usr/bin/python3
"""Start-up with a large catalogue, and the table listing of a large connection.

Against a sandbox seeded with 10,000 connections, 10,000 tasks and 300
connectors, compares in one run:

- `zib -f empty.py` (sign-in, then the connection, connector and task
  listings that fill the catalogue), with its peak memory;
- the bare cost: the same three listings fetched by one curl process, plus
  an empty interpreter start (`python3 -c pass`).

Then `show_tables` of a connection with 20,000 tables, measured inside the
script, against curl fetching the same listing (their peak memory is
measured by bench/listing_to_python_bench.py). Ratios are zib / bare: of
the medians, and the median of each round's ratio (zib and the bare cost are
measured moments apart in every round, which holds up when the machine's
speed drifts). Peak memory is measured in a run of its own. The server
renders each listing once and serves those bytes again, so that every
figure is the client's own; its share of a fresh rendering is printed too.

    /usr/bin/python3 bench/startup_catalog_bench.py [--build DIR] [--rounds N]
"""
import copy
import statistics
import sys
from pathlib import Path
from urllib.parse import urlencode

from bench_setup import parse_arguments, peak_memory_mb, run_measured, signed_in_home

LISTING_PATHS = ["/Connections", "/DatabaseTypes/getDatabases", "/Task"]


def seed(server):
    server.seed(connections=10000, tasks=10000)
    connectors = server.admin("GET", "/state")["connectors"]
    extra = []
    for number in range(300 - len(connectors)):
        connector = copy.deepcopy(connectors[number % len(connectors)])
        connector.pop("id", None)
        connector["name"] = f"{connector['name']}{number:03d}"
        extra.append(connector)
    server.admin("POST", "/state", {"connectors": extra})


def listing_urls(server, token):
    """The start-up's three listing requests as zib sent them, with a token of our own."""
    urls = []
    for path in LISTING_PATHS:
        entries = [e for e in server.requests(path=path, kind="http") if e["path"].endswith(path)]
        query = [(name, token if name == "access_token" else value) for name, value in entries[-1]["query"]]
        urls.append(f"{server.base_url}/api{path}?{urlencode(query)}")
    return urls


def server_share(server, curl_command, rounds=3):
    """What rendering the answers anew adds to a curl of them: the server's own time."""
    rendered = statistics.median(run_measured(curl_command)[0] for _ in range(rounds))
    server.render_once(False)
    fresh = statistics.median(run_measured(curl_command)[0] for _ in range(rounds))
    server.render_once()
    return fresh - rendered


def main():
    args = parse_arguments(__doc__.splitlines()[0], rounds=15)
    zib = args.zib
    with signed_in_home() as (server, home, env):
        empty = Path(home, "empty.py")
        empty.write_text("")
        zib_command = [zib, "-f", str(empty)]

        run_measured(zib_command, env, home)  # warm the page cache
        small = statistics.median(run_measured(zib_command, env, home)[0] for _ in range(args.rounds))
        seed(server)
        # The server renders each listing once: the figures below are the clients' own.
        server.render_once()
        run_measured(zib_command, env, home)  # and record the requests it sends
        token = server.sign_in()
        curl_command = ["curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-o", "/dev/null"]
        curl_command += listing_urls(server, token)
        run_measured(curl_command)

        zib_times, bare_times = [], []
        for _ in range(args.rounds):
            zib_times.append(run_measured(zib_command, env, home)[0])
            curl_time, _ = run_measured(curl_command)
            python_time, _ = run_measured(["/usr/bin/python3", "-c", "pass"])
            bare_times.append(curl_time + python_time)
        zib_median, bare_median = statistics.median(zib_times), statistics.median(bare_times)
        # Each round's two figures are taken moments apart: the median of
        # their ratios holds up best when the machine's speed drifts.
        round_ratio = statistics.median(z / b for z, b in zip(zib_times, bare_times))
        zib_memory = peak_memory_mb(zib_command, env, home)
        print("start-up against 10,000 connections, 10,000 tasks, 300 connectors "
              f"(median of {args.rounds}):")
        print(f"  zib -f empty.py            {zib_median * 1000:8.0f} ms   peak memory {zib_memory:.0f} MB")
        print(f"  curl x3 + python3 -c pass  {bare_median * 1000:8.0f} ms")
        print(f"  ratio zib / bare           {zib_median / bare_median:8.2f}x   of the medians")
        print(f"                             {round_ratio:8.2f}x   median of the rounds' ratios (target: at most 1.25x)")
        print(f"  (zib -f empty.py against the 7-connection demo platform: {small * 1000:.0f} ms)")
        print(f"  server's share, left out of both: {server_share(server, curl_command) * 1000:.0f} ms "
              "to render the three listings anew")

        server.seed(tables={"connection": "conn1", "count": 20000})
        server.render_once()
        connection_id = server.call("GET", "/Connections", {"filter": '{"where": {"name": "conn1"}}'}).data[
            "items"][0]["id"]
        script = Path(home, "tables.py")
        script.write_text(
            "import sys, time\nfrom brontel.lib import *\nfrom brontel._native import commands\n"
            f"commands.use('{connection_id}')\nstart = time.perf_counter()\ncommands.show('tables')\n"
            "middle = time.perf_counter()\ntables = show_tables()\n"
            "sys.stderr.write(f'@@ {middle - start} {time.perf_counter() - middle} {len(tables)}\\n')\n")
        filter_text = ('{"where": {"source.id": "%s", "sourceType": "SOURCE", "is_deleted": false}, '
                       '"limit": 999999}' % connection_id)
        tables_url = f"{server.base_url}/api/MetadataInstances?" + urlencode(
            [("access_token", token), ("filter", filter_text)])
        run_measured(["curl", "-s", "-o", "/dev/null", tables_url])  # the server renders it now, once
        command_times, listing_times, curl_times = [], [], []
        for _ in range(max(args.rounds // 3, 2)):
            _, output = run_measured([zib, "-f", str(script)], env, home)
            marker = next(line for line in output.splitlines() if line.startswith("@@ "))
            command_seconds, seconds, count = marker.split()[1:]
            command_times.append(float(command_seconds))
            listing_times.append(float(seconds))
            curl_time, _ = run_measured(["curl", "-s", "-o", "/dev/null", tables_url])
            curl_times.append(curl_time)
        listing_median, curl_median = statistics.median(listing_times), statistics.median(curl_times)
        command_median = statistics.median(command_times)
        print(f"{count} tables of one connection (median of {len(curl_times)}):")
        print(f"  `show tables` command      {command_median * 1000:8.0f} ms   ratio {command_median / curl_median:.2f}x"
              "   (target: at most 2x)")
        print(f"  show_tables() to Python    {listing_median * 1000:8.0f} ms   ratio {listing_median / curl_median:.2f}x"
              "   (target: at most 3x)")
        print(f"  curl of the same listing   {curl_median * 1000:8.0f} ms")
        share = server_share(server, ["curl", "-s", "-o", "/dev/null", tables_url])
        print(f"  server's share, left out of all three: {share * 1000:.0f} ms to render the listing anew")
    return 0


if __name__ == "__main__":
    sys.exit(main())
