"""The records of a table listing handed to a script: whatever the script
does with them, they are the records `json.loads` gives for the same body,
changing them changes nothing in the catalogue, and the cyclic collector
still frees cycles made through them."""
import copy
import json

import pytest

from catalog_fixtures import (MYSQL1, MYSQL1_TABLES, catalog_state, demo_parts,  # noqa: F401
                              run_catalog_script, sandbox_config)

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

SOURCE = {"id": MYSQL1, "_id": MYSQL1}
ODD_TABLES = [
    # Values of every JSON kind, escapes, text beyond ASCII and a non-text id.
    {"id": 4242, "original_name": 'naïve "quoted" \\ 表', "meta_type": "table", "sourceType": "SOURCE",
     "is_deleted": False, "source": SOURCE, "fields": [], "ratio": 0.1, "tiny": 1e-07, "big": 2 ** 64 - 1,
     "negative": -7, "nothing": None, "flags": [True, False, None], "emoji": "😀",
     "nested": {"a": [1, {"b": "x" * 40}], "empty": {}, "list": []}, "tab\tkey": "line\nbreak"},
    # Listed by the server, left out of the tables: no name, or a null one.
    {"id": "no-name", "meta_type": "table", "sourceType": "SOURCE", "is_deleted": False, "source": SOURCE},
    {"id": "null-name", "original_name": None, "meta_type": "table", "sourceType": "SOURCE",
     "is_deleted": False, "source": SOURCE},
]

SCRIPT = """
import copy, json, pickle, urllib.parse, urllib.request
from brontel.lib import *

def listing_body():
    query = {"where": {"source.id": CONNECTION, "sourceType": "SOURCE", "is_deleted": False}, "limit": 999999}
    url = (req.base_url + "/MetadataInstances?"
           + urllib.parse.urlencode({"access_token": system_server_conf.token, "filter": json.dumps(query)}))
    with urllib.request.urlopen(url) as answer:
        return answer.read()

records = show_tables(CONNECTION, quiet=True)
reference = [r for r in json.loads(listing_body())["data"]["items"]
             if r.get("original_name") is not None and r.get("meta_type") != "database"]
odd = next(r for r in records if r["id"] == 4242)
odd_reference = next(r for r in reference if r["id"] == 4242)
out = {
    "equal": records == reference,
    "len": [len(records), len(reference)],
    "types": [type(records).__name__, type(odd).__name__, type(odd["nested"]["a"]).__name__,
              type(odd["big"]).__name__, type(odd["ratio"]).__name__],
    "indexing": [records[0]["original_name"], records[-1]["id"] == reference[-1]["id"], odd["nested"]["a"][1]["b"]],
    "get": [odd.get("ratio"), odd.get("missing", "default"), odd.get("nothing", "default")],
    "iteration": [list(odd) == list(odd_reference), [r["original_name"] for r in records]
                  == [r["original_name"] for r in reference]],
    "in": ["fields" in records[0], "missing" in odd, odd_reference in records],
    "dumps": [json.dumps(records) == json.dumps(reference), json.dumps(odd) == json.dumps(odd_reference),
              json.dumps(odd, sort_keys=True, indent=2, ensure_ascii=False)
              == json.dumps(odd_reference, sort_keys=True, indent=2, ensure_ascii=False)],
    "dict": dict(odd) == odd_reference,
    "deepcopy": copy.deepcopy(records) == reference,
    "pickle": pickle.loads(pickle.dumps(records)) == reference,
}
odd["ratio"] = 2
odd["nested"]["a"].append("more")
records[0].clear()
again = show_tables(CONNECTION, quiet=True)
entry = client_cache["tables"][CONNECTION]["name_index"][odd_reference["original_name"]]
out["after changes"] = [again == reference, entry == odd_reference, odd != odd_reference]

# A cycle made through the records is still found by the cyclic collector.
import gc, weakref
class Probe:
    pass
probe = Probe()
cycle = show_tables(CONNECTION, quiet=True)
cycle[0]["fields"].append(probe)
probe.back = cycle
gone = weakref.ref(probe)
del probe, cycle
gc.collect()
out["cycle collected"] = gone() is None
print("RESULT " + json.dumps(out))
"""


@pytest.fixture
def odd_platform(sandbox_server, demo_parts):  # noqa: F811
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=False)
    state = catalog_state(*demo_parts)
    state["metadata"] += copy.deepcopy(ODD_TABLES)
    sandbox_server.admin("POST", "/state", state)
    return sandbox_server


def test_listed_records_are_those_of_json_loads_in_every_use(odd_platform, run_catalog_script):
    result = run_catalog_script(SCRIPT.replace("CONNECTION", repr(MYSQL1)))
    assert result.status == 0, result.stdout + result.stderr
    out = json.loads(next(line for line in result.stdout.splitlines() if line.startswith("RESULT "))[7:])
    tables = len([t for t in MYSQL1_TABLES if t["meta_type"] != "database"]) + 1
    assert out == {
        "equal": True,
        "len": [tables, tables],
        "types": ["list", "dict", "list", "int", "float"],
        "indexing": ["users", True, "x" * 40],
        "get": [0.1, "default", None],
        "iteration": [True, True],
        "in": [True, False, True],
        "dumps": [True, True, True],
        "dict": True,
        "deepcopy": True,
        "pickle": True,
        "after changes": [True, True, True],
        "cycle collected": True,
    }


LONG_LISTING_SCRIPT = """
import json, urllib.parse, urllib.request
from brontel.lib import *
query = {"where": {"source.id": CONNECTION, "sourceType": "SOURCE", "is_deleted": False}, "limit": 999999}
url = (req.base_url + "/MetadataInstances?"
       + urllib.parse.urlencode({"access_token": system_server_conf.token, "filter": json.dumps(query)}))
with urllib.request.urlopen(url) as answer:
    body = answer.read()
reference = [r for r in json.loads(body)["data"]["items"]
             if r.get("original_name") is not None and r.get("meta_type") != "database"]
records = show_tables(CONNECTION, quiet=True)
print("RESULT " + json.dumps([len(body), len(records), records == reference]))
"""


def test_a_listing_of_many_batches_arrives_whole_and_in_order(sandbox_server, demo_parts,  # noqa: F811
                                                                run_catalog_script):
    """The records reach the script in batches while the answer is read,
    and the reader waits while a megabyte is not taken yet: a listing of a
    few megabytes crosses both bounds many times."""
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=False)
    sandbox_server.admin("POST", "/state", catalog_state(*demo_parts))
    sandbox_server.seed(tables={"connection": "mysql1", "count": 3000})
    result = run_catalog_script(LONG_LISTING_SCRIPT.replace("CONNECTION", repr(MYSQL1)))
    assert result.status == 0, result.stdout + result.stderr
    body_size, count, equal = json.loads(next(line for line in result.stdout.splitlines()
                                              if line.startswith("RESULT "))[7:])
    assert body_size > 2 * 2 ** 20
    assert count >= 3000
    assert equal
