"""The rule checker, the settings tables and the pipeline's enumerations, as
scripts see them."""
import json

from server_fixtures import RESULT_PREFIX

SCRIPT = r"""
import json
from brontel.lib import *
from brontel.lib.rules import *

out = {}
out["enums"] = [WriteMode.updateOrInsert, WriteMode.updateWrite, WriteMode.updateIntoArray, SyncType.initial,
                SyncType.cdc, SyncType.both, DropType.drop_table, DropType.remove_data, DropType.keep_data,
                FilterType.keep, FilterMode.delete, upsert, update, no_drop, drop_data, drop_schema]
out["plain text"] = type(SyncType.both).__name__
settings = {"readBatchSize": "500", "b": None}
try:
    ConfigCheck(settings, MIGRATE).checked_config
except AssertionError as error:
    out["assertion"] = str(error)
out["unchanged"] = settings
out["extras"] = ConfigCheck({"a": False, "z": 1, "b": None},
                            {"a": {"type": bool}, "b": {"type": int, "require": True, "default": 5}},
                            True).checked_config
try:
    ConfigCheck({"t": "x"}, {"t": {"type": float}}).checked_config
except TypeError as error:
    out["bad rule"] = str(error)
out["sync type rule"] = {k: (v.__name__ if isinstance(v, type) else v) for k, v in MIGRATE["syncType"].items()}
out["lookups"] = [job_config["sync"] is SYNC, sorted(node_config), sorted(node_config_sync)]
out["mysql"] = list(pdk_config["mysql"]["form"])
print("RESULT " + json.dumps(out))
show_help("lib")
"""


def test_rules_tables_and_enumerations(run_script):
    result = run_script(SCRIPT)
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    out = json.loads(line[len(RESULT_PREFIX):])
    assert out["enums"] == ["updateOrInsert", "updateWrite", "updateIntoArray", "initial_sync", "cdc",
                            "initial_sync+cdc", "dropTable", "removeData", "keepData", "keep", "delete",
                            "updateOrInsert", "updateWrite", "no_drop", "drop_data", "drop_schema"]
    assert out["plain text"] == "str"
    assert out["assertion"] == "type of `readBatchSize` must `<class 'int'>`"
    assert out["unchanged"] == {"readBatchSize": "500", "b": None}
    assert out["extras"] == {"b": 5, "a": False, "z": 1}
    assert "str, int, bool, list or dict" in out["bad rule"]
    assert out["sync type rule"] == {"type": "str", "require": True, "default": "migrate", "reg": "migrate"}
    assert out["lookups"] == [True, ["sink", "source"], ["merge", "sink", "source"]]
    assert out["mysql"] == ["database", "host", "user", "password", "additionalString", "timezone"]
    help_text = result.stdout
    for enum, members in [("Enum, used to describe write mode for a row", "updateOrInsert, updateWrite, updateIntoArray"),
                          ("Enum, used to config job type", "initial, cdc, both"),
                          ("Enum, used to config action before sync data", "drop_table, remove_data, keep_data")]:
        assert enum in help_text and members in help_text, help_text


def test_relation_view(run_script):
    result = run_script("""
from brontel.lib.pipeline.relation import Graph, Node
graph = Graph()
source, sink = Node('0000000000000000001a1b2c3', 'src'), Node('000000000000000000d4e5f6', 'dst', {'k': 1})
graph.addVertex(source, sink)
graph.addEdgeById(source.node_id, sink.node_id)
print(graph.to_relation(), graph.vertexNum, list(graph.head_node), sink.config)
try:
    graph.addEdgeById('nosuch', sink.node_id)
except KeyError as error:
    print('KeyError', error)
""")
    assert result.status == 0, result.stderr
    assert result.lines[-2:] == ["['src-(a1b2c3) --> [dst-(d4e5f6)]'] 2 ['0000000000000000001a1b2c3'] {'k': 1}",
                                 "KeyError 'nosuch'"]
