"""`show ... --json`: one JSON document, the records as the server keeps
them, for a program to read."""
import json

import pytest

from catalog_fixtures import (MYSQL1, catalog_platform, catalog_state, demo_parts,  # noqa: F401
                              run_catalog_script, sandbox_config)

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

SCRIPT = """
import contextlib, io, json, urllib.parse, urllib.request
from brontel.lib import *
from brontel._native import commands

def printed(line):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        commands.show(line, None)
    return out.getvalue()

def server_items(path, where=None):
    query = {"access_token": system_server_conf.token}
    if where is not None:
        query["filter"] = json.dumps({"where": where, "limit": 999999})
    with urllib.request.urlopen(req.base_url + path + "?" + urllib.parse.urlencode(query)) as answer:
        return json.loads(answer.read())["data"]["items"]

tables = [t for t in server_items("/MetadataInstances", {"source.id": CONNECTION, "sourceType": "SOURCE",
                                                          "is_deleted": False})
          if t.get("original_name") is not None and t.get("meta_type") != "database"]
commands.use(CONNECTION)
connections = [c for c in server_items("/Connections") if c.get("createType") != "System"]
cases = {"dbs --json": connections, "jobs --json": server_items("/Task"),
         "--json flows": server_items("/Task"), "tables --json": tables, "apis --json": server_items("/Modules"),
         "tables like orders --json": [t for t in tables if "orders" in t["original_name"]]}
out = {}
for line, reference in cases.items():
    text = printed(line)
    shown = json.loads(text)
    by_id = {record["id"]: record for record in reference}
    out[line] = [text.count("\\n"), "\\x1b" in text, sorted(r["id"] for r in shown) == sorted(by_id),
                 # The listing may ask for fewer fields: those it has are the server's.
                 all(r == {key: by_id[r["id"]].get(key) for key in r} for r in shown), len(shown)]
print("RESULT " + json.dumps(out))
"""


def test_each_listing_prints_the_server_records_as_one_document(catalog_platform, run_catalog_script):
    result = run_catalog_script(SCRIPT.replace("CONNECTION", repr(MYSQL1)))
    assert result.status == 0, result.stdout + result.stderr
    out = json.loads(next(line for line in result.stdout.splitlines() if line.startswith("RESULT "))[7:])
    for line, (newlines, coloured, same_ids, same_records, count) in out.items():
        assert (newlines, coloured, same_ids, same_records) == (1, False, True, True), line
        assert count > 0, line


def test_a_listing_without_a_json_form_says_so(catalog_platform, run_catalog_script):
    result = run_catalog_script("from brontel._native import commands\ncommands.show('connectors --json', None)\n")
    assert result.status == 0
    assert "has no JSON form" in result.stdout
