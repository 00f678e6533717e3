"""What the objects a user meets print as, and a connection variable's
tables offered as its attributes before any listing ran."""
import json

import pytest

from catalog_fixtures import (MYSQL1, PG1, catalog_platform, catalog_state, demo_parts,  # noqa: F401
                              run_catalog_script, sandbox_config)

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

SCRIPT = """
import json
from brontel.lib import *
from brontel._native.connection import Connection
from brontel._native import catalog

filter_node = Filter("id > 1")
filter_node.id = "f1"
shown = {
    "variable": repr(mysql1),
    "source": repr(Source("mysql1.users")),
    "sink": repr(Sink("pg1", table=["a", "b"])),
    "filter": repr(filter_node),
    "connection": repr(Connection(name="pg1")),
}
listed_before = MYSQL1 in catalog.client_cache["tables"]
first = [name for name in dir(mysql1) if not name.startswith("_")]
listed_after = MYSQL1 in catalog.client_cache["tables"]
second = [name for name in dir(mysql1) if not name.startswith("_")]
shown["tables"] = [listed_before, listed_after, "users" in first, first == second, mysql1.users]
print("RESULT " + json.dumps(shown))
"""


def test_objects_print_their_kind_and_name(catalog_platform, run_catalog_script):
    result = run_catalog_script(SCRIPT.replace("MYSQL1", repr(MYSQL1)))
    assert result.status == 0, result.stdout + result.stderr
    shown = json.loads(next(line for line in result.stdout.splitlines() if line.startswith("RESULT "))[7:])
    assert shown == {
        "variable": "<connection mysql1>",
        "source": "Source(mysql1.users)",
        "sink": "Sink(pg1, tables=['a', 'b'])",
        "filter": "Filter(id='f1')",
        "connection": f"Connection(name='pg1', id='{PG1}')",
        "tables": [False, True, True, True, "mysql1.users"],
    }
