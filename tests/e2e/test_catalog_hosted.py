"""Hosted mode: the start-up finds or creates the user's default sink."""
import pytest

from catalog_fixtures import run_catalog_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.sandbox(mode="cloud")

SCRIPT = """from brontel.lib import *
print(type(DEFAULT_SINK).__name__, DEFAULT_SINK._connection_name, DEFAULT_SINK.orders)
print(client_cache['default_sink'] is DEFAULT_SINK, get_connection(DEFAULT_SINK._connection_name).setting['database_type'])
"""


def test_default_sink_is_created_once_then_found(sandbox_server, run_catalog_script):
    sandbox_server.clear_requests()
    expected = ["QuickDataSourceMigrateJob default_sink default_sink.orders", "True MongoDB"]
    first = run_catalog_script(SCRIPT)
    assert (first.status, first.lines) == (0, expected), first.stderr
    second = run_catalog_script(SCRIPT)
    assert (second.status, second.lines) == (0, expected), second.stderr
    creations = sandbox_server.requests(path="/mdb-instance-assigned/connection")
    assert len(creations) == 1
