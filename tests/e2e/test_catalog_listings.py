"""The listings' exact console output, from `zib -f` runs against a fixed platform."""
import pytest

from catalog_fixtures import (MYSQL1, PG1, LoggerLines, c, catalog_platform, demo_parts, pad,  # noqa: F401
                              run_catalog_script, sandbox_config)

# The start-up lists the connections; a listing in the same clock second
# would be skipped, so scripts start on a fresh second.
NEXT_SECOND = "import time\ntime.sleep(1.02 - time.time() % 1)\nfrom brontel.lib import *\n"


def connection_line(short_id, status, status_colour, database_type, name):
    return " ".join([c(pad(short_id, 10), "debug"), c(pad(status, 10), status_colour),
                     c(pad(database_type, 20), "notice"), c(pad(name, 35), "debug")])


def task_line(short_id, name, status, status_colour, kind):
    return f"{c(short_id, 'debug')}: {pad(name, 42)} {c(pad(status, 12), status_colour)} {c(kind, 'notice')}"


def test_connection_listing(catalog_platform, run_catalog_script):
    result = run_catalog_script(NEXT_SECOND + "show_dbs(quiet=False)\n")
    expected = LoggerLines()
    expected.log(" ".join(c(pad(title, width), "debug")
                          for title, width in [("id", 10), ("status", 10), ("database_type", 20), ("name", 35)]))
    # The nameless newest record is skipped, the system connection is hidden
    # by the server, a missing status shows as unknown.
    for line in [("00a001", "ready", "info", "MySQL", "mysql1"),
                 ("00a002", "invalid", "warn", "MySQL", "my-db"),
                 ("00a003", "unknown", "warn", "PostgreSQL", "pg1"),
                 ("00a004", "ready", "info", "PostgreSQL", "库存"),
                 ("00a006", "ready", "info", "MySQL", "show_tables"),
                 ("00a007", "ready", "info", "MySQL", "class")]:
        expected.log(connection_line(*line))
    assert (result.status, result.stderr) == (0, "")
    assert result.lines == expected.lines


def table_line(names, width=len("customer-notes")):
    # the width is that of the longest name, the database record's included
    return "".join(c(pad(name, width), "notice") + " " for name in names)


def test_table_listing_five_names_a_line(catalog_platform, run_catalog_script):
    result = run_catalog_script(NEXT_SECOND + f"tables = show_tables('{MYSQL1}')\n"
                                "print([t['original_name'] for t in tables])\n")
    expected = LoggerLines()
    expected.log(table_line(["users", "orders", "products", "order_items", "audit_log"]))
    expected.log(table_line(["customer-notes"]))
    expected.plain("['users', 'orders', 'products', 'order_items', 'audit_log', 'customer-notes']")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines


def test_table_listing_query_and_catalogue_entry(catalog_platform, run_catalog_script):
    script = NEXT_SECOND + (
        f"shown = show_tables('{MYSQL1}', query='ord')\n"
        "print([t['original_name'] for t in shown])\n"
        f"entry = client_cache['tables']['{MYSQL1}']\n"
        "print(sorted(entry['number_index'], key=int), list(entry['name_index']))\n"
        f"print(get_table('{MYSQL1}', 'users')['original_name'])\n"
        f"print(len(client_cache['tables']['{MYSQL1}']['name_index']))\n"
        "print(show_tables(quiet=True))\n")
    result = run_catalog_script(script)
    expected = LoggerLines()
    expected.log(table_line(["orders", "order_items"]))
    expected.plain("['orders', 'order_items']")
    expected.plain("['2', '4'] ['orders', 'order_items']")  # numbers are positions in the server's list
    expected.plain("users")  # not among the filtered tables: the lookup reloads the full list
    expected.plain("6")
    expected.log(c("NO connection USE,", "warn") + " before show tables, please use connection first, you can "
                 + c("use connection_id", "notice") + ", OR " + c("use connection_number", "notice") + ", OR "
                 + c("use 'connection_name'", "notice"))
    expected.plain("None")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines


def test_task_listings(catalog_platform, run_catalog_script):
    script = NEXT_SECOND + ("show_jobs()\n"
                            "print(sorted(client_cache['jobs']['name_index']))\n"
                            "show_flows('ORD')\n"
                            "print(len(client_cache['jobs']['name_index']))\n")
    result = run_catalog_script(script)
    expected = LoggerLines()
    for line in [("000001", "orders_copy", "complete", "info", "migrate/initial_sync"),
                 ("000002", "users_sync", "running", "info", "sync/initial_sync+cdc"),
                 ("000003", "broken", "error", "error", "migrate/initial_sync"),
                 ("000004", "draft_orders", "unkownn", "info", "unknown/unknown")]:
        expected.log(task_line(*line))
    expected.plain("['broken', 'draft_orders', 'orders_copy', 'users_sync']")
    # The name query: case-insensitive, newest first; the catalogue keeps its tasks.
    expected.log(task_line("000004", "draft_orders", "unkownn", "info", "unknown/unknown"))
    expected.log(task_line("000001", "orders_copy", "complete", "info", "migrate/initial_sync"))
    expected.plain("4")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines


def test_api_listing(catalog_platform, run_catalog_script, sandbox_server):
    result = run_catalog_script("from brontel.lib import *\nshow_apis()\n"
                                "print(client_cache['apis']['name_index']['users_api'])\n")
    expected = LoggerLines()
    expected.log(" ".join([c(pad("api_name", 20), "debug"), c(pad("tablename", 20), "debug"),
                           c(pad("basePath", 20), "debug"), c(pad("status", 10), "debug"), c("test url", "debug")]))
    for name, table, status, colour in [("orders_api", "orders", "active", "info"),
                                        ("users_api", "users", "pending", "warn")]:
        url = f"http://{sandbox_server.server}#/apiDocAndTest?id={table}_v1"
        expected.log(" ".join([c(pad(name, 20), "notice"), c(pad(table, 20), "info"), c(pad(table, 20), "info"),
                               c(pad(status, 10), colour), c(url, "notice")]))
    expected.plain("{'id': '40d000000000000000000002', 'table': 'users', 'name': 'users_api', "
                   "'tableName': 'users', 'database': 'pg1'}")
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines


def test_connector_and_agent_listings(catalog_platform, run_catalog_script, demo_parts):
    connectors, _ = demo_parts
    result = run_catalog_script("from brontel.lib import *\nshow_connectors(quiet=False)\nshow_agents()\n"
                                "show_agents(quiet=False)\nprint(sorted(client_cache['connectors']))\n")
    expected = LoggerLines()
    names = sorted(connector["name"] for connector in connectors)
    for number, name in enumerate(names, 1):
        record = next(connector for connector in connectors if connector["name"] == name)
        label = record.get("Authentication", record.get("qcType", "Alpha"))
        expected.log(f"{c(f'{number}.'.ljust(3), 'info')}     {c(name.ljust(20), 'notice')}     [{c(label, 'debug')}]")
    expected.plain("=" * 120)
    expected.plain("=" * 120)
    expected.log("Orvane Cloud Service Running Agent: " + c("2", "info"))
    for name, cpus in [("agent-local-01", 8), ("agent-local-02", 4)]:
        expected.log(f"Agent name: {c(name, 'info')}, ip: {c('127.0.0.1', 'info')}, cpu usage: {c(cpus, 'info')}%")
    expected.plain(str(sorted(name.lower() for name in names)))
    assert result.status == 0, result.stderr
    assert result.lines == expected.lines
