"""The line commands' answers to bad input and failures, run from `zib -f`
scripts through the functions the shell's commands call."""
from catalog_fixtures import (MYSQL1, PG1, LoggerLines, c, catalog_platform, demo_parts, pad,  # noqa: F401
                              run_catalog_script, sandbox_config)

PRELUDE = "from brontel._native import commands\nfrom brontel.lib import *\n"


def test_use_show_and_sampling_refusals(catalog_platform, run_catalog_script, sandbox_config):
    script = PRELUDE + """import json, urllib.request
def add_fault(**fault):
    # after the start-up, which lists the connectors too
    urllib.request.urlopen(urllib.request.Request(BASE + "/__admin/faults", json.dumps(fault).encode(), method="POST",
                           headers={"X-Sandbox-Admin": TOKEN, "Content-Type": "application/json"}))
add_fault(kind="drop", path="/DatabaseTypes/getDatabases")
commands.peek('users')
commands.use('')
commands.use('nosuch')
commands.show('')
commands.show('dbs like x')
commands.show('connectors')
commands.show('orders_copy')
commands.count('')
commands.use('pg1')
commands.peek('users')
commands.use('mysql1')
commands.peek('users -n x')
commands.help('nosuch')
""".replace("BASE", repr(catalog_platform.base_url)).replace("TOKEN", repr(catalog_platform.admin_token))
    result = run_catalog_script(script)
    expected = LoggerLines()
    expected.log("no datasource set, please use 'use $datasource_name' to set a valid datasource")
    expected.log("no use datasource found")
    expected.log("connection " + c("nosuch", "warn") + " not found")
    expected.log("no pipeline " + c("", "warn") + " found")
    expected.log("no pipeline " + c("dbs like x", "warn") + " found")
    # A listing the server did not answer: that, not a missing pipeline.
    expected.log("cannot reach the server " + c(catalog_platform.base_url + "/api", "warn") + " ("
                 + c("Empty reply from server", "warn") + "); check the server address in " + c(sandbox_config, "warn"))
    # A stored task shows as the chain it is rebuilt into.
    expected.plain("Pipeline(orders_copy)")
    expected.log("no peek datasource found")
    expected.log("datasource switch to: " + c("pg1", "info"))
    expected.log("datasource " + c("users", "warn") + " not support peek")
    expected.log("datasource switch to: " + c("mysql1", "info"))
    expected.log("table " + c("users -n x", "warn") + " not found")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines
    assert catalog_platform.requests(path="/proxy/call") == []


def test_peek_limits_and_other_connections(catalog_platform, run_catalog_script):
    script = PRELUDE + """commands.use('mysql1')
commands.peek('-n 3 users')
commands.use('pg1')
commands.count('mysql1.users')
print(client_cache['connection'])
"""
    result = run_catalog_script(script)
    has_12 = "table " + c("users", "info") + " has " + c("12", "info") + " records"
    assert result.status == 0, result.stderr
    assert result.stdout.count('"id": ') == 3
    assert result.stdout.count(has_12) == 2
    assert result.lines[-1] == PG1   # counting another connection's table keeps the current one


def test_desc_of_tables(catalog_platform, run_catalog_script):
    script = PRELUDE + """commands.desc('')
commands.desc('users')
commands.desc('mysql1.users')
print(client_cache.get('connection'))
commands.desc('table 00a003.accounts')
print(client_cache['connection'])
commands.desc('nosuch.users')
print(commands.desc('job orders_copy'))  # another kind of object: the object commands describe it
"""
    result = run_catalog_script(script)
    users = ['{', '  "id": "INT primary_key unique",', '  "name": "VARCHAR(64)",', '  "address": {',
             '    "city": "VARCHAR(32)"', '  }', '}']
    expected = LoggerLines()
    expected.log("no desc datasource found")
    expected.log("please " + c("use db", "warn") + " before desc table, or " + c("use db.table", "warn")
                 + " to get a valid result")
    for line in users:
        expected.plain(line)
    expected.plain("None")                        # naming a connection by name leaves the current one alone
    for line in ['{', '  "id": "INT primary_key"', '}']:
        expected.plain(line)
    expected.plain(PG1)                           # a short id makes that connection current
    expected.log("connection " + c("nosuch", "warn") + " not found")
    expected.plain("False")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines


def test_show_dbs_again_within_the_second_shows_the_catalogue(catalog_platform, run_catalog_script):
    script = PRELUDE + """import time
while time.time() % 1 > 0.5:  # both calls within one second of the clock
    time.sleep(0.05)
commands.show('dbs')
print('again')
commands.show('dbs')
"""
    catalog_platform.clear_requests()
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    lines = [line.rstrip() for line in result.lines]
    again = lines.index("again")
    first, second = lines[:again], lines[again + 1:]
    assert len(first) > 1 and first == second
    listings = [entry for entry in catalog_platform.requests() if entry["path"] == "/Connections"]
    assert len(listings) <= 2  # the start-up's and at most one of the commands'
