"""Source and Sink nodes and the task graph against the demo platform, in
both server modes: the four node JSON shapes, settings methods, rebuilding
from stored JSON, the node factory and the graph's envelope."""
import pytest

from catalog_fixtures import (PG1, catalog_platform, demo_parts, run_catalog_script, run_demo_script,  # noqa: F401
                              sandbox_config)

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op", "cloud"], indirect=True, scope="module")


SHAPES = """
records = {name: req.get('/Connections', params={'filter': json.dumps({'where': {'name': name}})})
           .json()['data']['items'][0] for name in ('mysql1', 'pg1')}
out['records'] = {name: {k: r.get(k) for k in ('id', 'database_type', 'connection_type', 'pdkHash', 'capabilities')}
                  for name, r in records.items()}
nodes = {'source migrate': Source('mysql1'), 'source sync': Source('mysql1', 'users'),
         'sink migrate': Sink('pg1'), 'sink sync': Sink('pg1', 'users')}
out['shapes'] = {kind: node.to_dict() for kind, node in nodes.items()}
out['ids'] = {kind: node.id for kind, node in nodes.items()}
out['tables'] = [t['original_name'] for t in show_tables(records['mysql1']['id'], quiet=True)]
out['primary'] = nodes['source sync'].primary_key
"""


def attrs(record):
    shown = {"accessNodeProcessId": ""}
    if record["capabilities"]:
        shown["capabilities"] = record["capabilities"]
    shown.update({"connectionName": None, "connectionType": record["connection_type"],
                  "pdkHash": record["pdkHash"], "pdkType": "pdk", "position": [0, 0]})
    return shown


def test_the_four_node_shapes(run_demo_script):
    out, _ = run_demo_script(SHAPES)
    mysql, pg = out["records"]["mysql1"], out["records"]["pg1"]
    dml = {"insertPolicy": "update_on_exists", "updatePolicy": "ignore_on_nonexists"}
    sink_config = {"syncIndex": False, "enableSaveDeleteData": False, "shardCollection": False, "hashSplit": False,
                   "maxSplit": 32}

    def base(record, kind, name, node_type, tables):
        shown = attrs(record)
        shown["connectionName"] = "mysql1" if record is mysql else "pg1"
        return {"connectionId": record["id"], "databaseType": record["database_type"], "id": out["ids"][kind],
                "name": name, "attrs": shown, "type": node_type, "tableNames": tables, "dmlPolicy": dml}

    expected = {
        "source migrate": {**base(mysql, "source migrate", "mysql1", "database", out["tables"]), "nodeConfig": {},
                           "tableExpression": ".*", "migrateTableSelectType": "expression", "disabledEvents": [],
                           "noPrimaryKeyTableSelectType": "All", "ddlConfiguration": "FILTER",
                           "increaseReadSize": 1},
        "source sync": {**base(mysql, "source sync", "users", "table", "users"),
                        "previewQualifiedName": f"T_mysql_io_zib_api_PDK_users_{mysql['id']}",
                        "previewZibTable": {"id": "users", "name": "users", "primaryKeys": ["id"]},
                        "nodeConfig": {}, "tableName": "users", "isFilter": False, "disabledEvents": [],
                        "increaseReadSize": 1, "node_config": {}},
        "sink migrate": {**base(pg, "sink migrate", "pg1", "database", ["users", "orders"]), "nodeConfig": sink_config,
                         "tableExpression": ".*", "migrateTableSelectType": "expression", "initialConcurrent": True,
                         "initialConcurrentWriteNum": 8, "isTransformed": False, "cdcConcurrent": True,
                         "cdcConcurrentWriteNum": 8, "existDataProcessMode": "keepData"},
        "sink sync": {**base(pg, "sink sync", "users", "table", "users"),
                      "previewQualifiedName": f"T_postgresql_io_zib_api_PDK_users_{pg['id']}",
                      "previewZibTable": {"id": "users", "name": "users", "primaryKeys": ["id"]},
                      "nodeConfig": sink_config, "tableName": "users", "isFilter": False, "node_config": {},
                      "writeStrategy": "updateOrInsert", "initialConcurrent": True, "initialConcurrentWriteNum": 8,
                      "cdcConcurrent": True, "cdcConcurrentWriteNum": 8, "updateConditionFields": ["_id"],
                      "existDataProcessMode": "keepData"},
    }
    for kind, document in expected.items():
        shape = out["shapes"][kind]
        assert list(shape) == list(document), kind
        for key in document:
            assert shape[key] == document[key], (kind, key)
    assert out["primary"] == ["id"]


SETTINGS = """
import brontel.lib as lib
src = Source('mysql1', 'users')
out['fallback'] = [type(src.orders).__name__, src.orders.tableName, src.orders.mode, Sink('pg1').users.tableName]
out['unknown table'] = [Source('mysql1', 'nosuch').primary_key, Source('mysql1', 'nosuch').exists(),
                        src.exists(), Source('mysql1').exists()]
out['chain'] = src.enableDDL().increase_read_size(4).initial_hash_read_size(8).enablePreImage().to_dict()
out['config'] = [src.config(), src.config(5)]
src.update_node_config({'a': 1})
src.update_node_config({'b': 2})
out['node config'] = src.setting['nodeConfig']
sink = Sink('pg1', 'users')
out['sink'] = [sink.keepData(), sink.set_cdc_threads() is sink, sink.setting['cdcConcurrent'],
               sink.setting['cdcConcurrentWriteNum'], sink.set_cdc_threads(4).setting['cdcConcurrent'],
               sink.set_write_batch().setting['writeBatchSize'], sink.clean_table(),
               sink.setting['existDataProcessMode']]
errors = []
for make in (lambda: Sink('pg1', 'users').set_init_thread(1.5).to_dict(),
             lambda: Source('mysql1', 'users').increase_read_size('x').to_dict()):
    try:
        make()
    except AssertionError as error:
        errors.append(str(error))
try:
    Sink('pg1', 'users').set_cdc_threads('many')
except TypeError as error:
    errors.append('TypeError')
out['errors'] = errors
out['lists'] = [Source('mysql1', ['users', 'orders']).setting['migrateTableSelectType'],
                Source('mysql1', ['users', 'orders']).table,
                Source('mysql1', table_re='order').to_dict()['tableNames'],
                Source('mysql1', table_re='order').setting['tableExpression']]
dotted = Source('mysql1.orders')
out['dotted'] = [dotted.mode, dotted.setting['tableNames'], dotted.setting['tableExpression']]
csv = Sink('csv1', 'users').to_dict()['nodeConfig']
out['csv'] = [csv['headerLine'], csv['modelName'], csv['hashSplit'], csv['maxSplit'], csv['lineEndType'],
              csv['quoteChar']]
try:
    Source('nosuch_connection')
except KeyError as error:
    out['key error'] = error.args[0]
try:
    Source('mysql1.users.extra')
except ValueError as error:
    out['dots'] = str(error)
out['variable'] = Source(lib.mysql1, 'users').connectionId == get_connection('mysql1').id
out['connection type'] = [src.connection_type(), src.cache_status(), src.config_type, Source('mysql1').config_type]
"""


def test_settings_methods_and_resolution(run_demo_script):
    out, _ = run_demo_script(SETTINGS)
    assert out["fallback"] == ["Source", "orders", "sync", "users"]
    assert out["unknown table"] == [None, False, True, True]
    chain = out["chain"]
    assert (chain["enableDDL"], chain["ddlConfiguration"], chain["increaseReadSize"]) == (True, "SYNCHRONIZATION", 4)
    assert chain["nodeConfig"] == {"hashSplit": True, "maxSplit": 8, "enableFillingModifiedData": False,
                                   "preImage": True, "skipDeletedEventsOnFilling": True}
    assert out["config"] == [False, False]
    assert out["node config"] == {"hashSplit": True, "maxSplit": 8, "enableFillingModifiedData": False,
                                  "preImage": True, "skipDeletedEventsOnFilling": True, "a": 1, "b": 2}
    assert out["sink"] == [None, True, False, 1, True, 500, None, "dropTable"]
    assert out["errors"] == ["type of `initialConcurrentWriteNum` must `<class 'int'>`",
                             "type of `increaseReadSize` must `<class 'int'>`", "TypeError"]
    assert out["lists"] == ["custom", ["users", "orders"], ["orders", "order_items"], "order"]
    assert out["dotted"] == ["migrate", "orders", ".*"]
    assert out["csv"] == [1, "users", False, 32, "\\n", '\\"']
    assert out["key error"] == "nosuch_connection"
    assert out["dots"] == "'mysql1.users.extra' is not a connection or connection.table: it has more than one '.'"
    assert out["variable"] is True
    assert out["connection type"] == ["source_and_target", None, "node_config_sync", "node_config"]


REBUILD = """
from brontel.lib.pipeline import Dag, get_node_instance
source = Source('mysql1', 'users').increase_read_size(3)
stored = source.to_dict()
stored['custom'] = 'kept'
rebuilt = Source.to_instance(stored)
out['source'] = [rebuilt.id == source.id, rebuilt.setting['id'] == source.id, rebuilt.to_dict()['custom'],
                 rebuilt.setting['increaseReadSize']]
sink = Sink('pg1', 'users').set_write_batch(100).set_init_thread(4)
sink.clean_data()
stored_sink = sink.to_dict()
again = get_node_instance(stored_sink)
out['sink'] = [type(again).__name__, again.id == sink.id, again.to_dict() == stored_sink]
out['factory'] = [type(get_node_instance(stored)).__name__]
errors = []
for stored_node in ({'type': 'table', 'id': 'x', 'attrs': {'connectionName': 'mysql1'}},
                    {'type': 'table', 'id': 'x', 'tableName': 't', 'attrs': {'connectionName': 'gone'}},
                    {'type': 'database'}, {'name': 'no type'}, {'type': None}):
    try:
        get_node_instance(stored_node)
    except ValueError as error:
        errors.append(str(error))
out['errors'] = errors
dag = Dag('d')
target = Sink('pg1', 'users')
dag.add_edge(source, target)
dag.config({'type': 'initial_sync'})
envelope = dag.dag
out['dag'] = [[e['source'] == source.id and e['target'] == target.id for e in envelope['edges']],
              [n['id'] for n in envelope['nodes']] == [source.id, target.id], envelope['type'], list(envelope)[:2]]
back = Dag.to_instance(envelope, 'copy')
out['back'] = [type(back.get_node(source.id)).__name__, type(back.get_node(target.id)).__name__, back.graph == dag.graph,
               back.get_target_node().id == target.id, [n.id for n in back.get_read_from_nodes()] == [source.id]]
out['schema'] = Source('mysql1').load_schema()
"""


def test_rebuild_factory_graph_and_schema_load(run_demo_script):
    out, _ = run_demo_script(REBUILD)
    assert out["source"] == [True, True, "kept", 3]
    assert out["sink"] == ["Sink", True, True]
    assert out["factory"] == ["Source"]
    # A rebuild asks the server nothing: an unknown connection shows only
    # when the node's connection is first needed.
    assert out["errors"] == ["Invalid node_dict, 'tableName'", "Node type database not supported",
                             "Invalid node_dict", "Invalid node_dict"]
    assert out["dag"] == [[True], True, "initial_sync", ["edges", "nodes"]]
    assert out["back"] == ["Source", "Sink", True, True, True]
    assert out["schema"] is True


def test_a_short_id_names_the_connection_it_ends(catalog_platform, run_catalog_script):
    result = run_catalog_script("from brontel.lib import *\n"
                                "node = Source('00a003', 'users')\n"
                                "print(node.connectionId, node.name, client_cache['connection'])\n")
    assert result.status == 0, result.stderr
    assert result.lines[-1] == f"{PG1} pg1 {PG1}"


def test_a_table_pattern_lists_the_tables_once(catalog_platform, run_catalog_script):
    catalog_platform.clear_requests()
    result = run_catalog_script("from brontel.lib import *\n"
                                "print(Source('mysql1', table_re='order').table)\n")
    assert result.status == 0, result.stderr
    assert result.lines[-1] == "['orders', 'order_items']"
    listings = [entry for entry in catalog_platform.requests(path="/MetadataInstances", kind="http")
                if entry["path"].endswith("/MetadataInstances")]
    assert len(listings) == 1
