"""The DataSource builder against the sandbox, in both server modes: a chain
saved creates the connection and waits for its schema; desc masks secrets;
update mode; delete; a builder its rules refuse sends nothing."""
import json
import re

import pytest

from catalog_fixtures import catalog_platform, demo_parts, run_catalog_script, sandbox_config  # noqa: F401
from server_fixtures import RESULT_PREFIX

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op", "cloud"], indirect=True, scope="module")

def plain(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


SCRIPT = r"""
import json
from brontel import _native
from brontel.lib import *
_native.set_time_scale(0.01)
out = {}
ds = DataSource('mysql', 'shop_db').host('localhost').port(3306).user('root').db('shop').password('pw1')
ds.additionalString('x')
out['pdk'] = ds.pdk_setting
out['new'] = [ds.id, ds.connection_type]
mapped = DataSource('mongodb', 'docs', config={'db': 'shop', 'uri': 'mongodb://h/shop', 'type': 'source',
                                                'additionalString': 'a=1'}, type='target')
out['config map'] = [mapped.pdk_setting, mapped.setting['connection_type'], mapped.connection_type]
storage = req.post('/ExternalStorage', json={'name': 'store', 'type': 'mongodb', 'defaultStorage': True}).json()
out['storage'] = storage['data']['id']
out['set'] = mapped.set({'shareCDCExternalStorageId': 'default', 'table_filter': 't*'}).setting
out['list'] = [record.get('name') for record in DataSource.list()['items']]
example = DataSource('mysql', 'my-mysql').host('localhost').port(3306).user('root').db('shop').to_dict()
out['example keys'] = list(example)
out['example'] = example
record = ds.to_dict()
out['record'] = [record['config']['timezone'], record['config']['__connectionType'], record['status'],
                 record['accessNodeType'], record['pdkHash'] is not None]
out['saved'] = [ds.save(), ds.id is not None]
out['desc'] = ds.desc(quiet=False)
unsaved = DataSource('mysql', 'unsaved').host('h').user('u').db('d').password('pw2')
unsaved.to_dict()
out['masked'] = unsaved.desc(quiet=False)['config']['password']
found = get_connection('shop_db')
out['get_obj'] = [type(found).__name__, found.id == ds.id, ds.status()]
again = DataSource('mysql', 'shop_db').host('db.internal')
out['update'] = [again.id == ds.id, again.save(), DataSource.get(connector_id=ds.id)['config']['host']]
refused = DataSource('mongodb', 'shop_db')
out['refused'] = [refused.id, refused.save()]
try:
    DataSource('postgresql', 'pg_new').host('h').user('u').password('p').db('d').schema('s').port('5432').save()
except AssertionError as error:
    out['rule'] = str(error)
out['unknown'] = []
for connector, name in [('nosuchdb', 'x'), ('', 'zz')]:
    try:
        DataSource(connector, name)
    except ValueError as error:
        out['unknown'].append(str(error))
import brontel.lib as lib
gone = QuickDataSourceMigrateJob()
gone._connection_name = 'gone'
out['delete'] = [lib.shop_db.delete(), DataSource.get(connector_name='shop_db'), ds.delete(),
                 DataSource('mysql', 'zz').delete(), gone.delete()]
print("RESULT " + json.dumps(out))
"""


def test_builder_saves_updates_and_deletes(catalog_platform, run_catalog_script):
    catalog_platform.clear_requests()
    result = run_catalog_script(SCRIPT)
    assert result.status == 0, result.stdout + result.stderr
    line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
    out = json.loads(line[len(RESULT_PREFIX):])
    assert out["pdk"] == {"host": "localhost", "port": 3306, "user": "root", "database": "shop", "password": "pw1",
                          "addtionalString": "x"}
    assert out["new"] == [None, "source_and_target"]
    assert out["config map"] == [{"database": "shop", "db": "shop", "isUri": True, "uri": "mongodb://h/shop",
                                  "type": "source", "additionalString": "a=1"}, "source", "target"]
    assert out["set"]["table_filter"] == "t*" and out["set"]["shareCDCExternalStorageId"] == out["storage"]
    # newest first, without the system's own (hosted mode adds its default sink)
    assert [name for name in out["list"] if name != "default_sink"][:3] == [None, "mysql1", "my-db"]
    assert "system-store" not in out["list"]
    example = out["example"]
    assert len(example["pdkHash"]) == 64
    expected = {"name": "my-mysql", "database_type": "MySQL", "connection_type": "source_and_target",
                "pdkHash": example["pdkHash"], "accessNodeType": "AUTOMATIC_PLATFORM_ALLOCATION",
                "loadAllTables": True, "pdkType": "pdk", "project": "", "response_body": {}, "retry": 0, "schema": {},
                "shareCdcEnable": True, "status": "testing", "submit": True,
                "config": {"host": "localhost", "port": 3306, "user": "root", "database": "shop", "timezone": "",
                           "__connectionType": "source_and_target"}}
    assert out["example keys"] == list(expected)
    for key, value in expected.items():
        assert example[key] == value, key
    assert list(example["config"]) == list(expected["config"])
    assert out["record"] == ["", "source_and_target", "testing", "AUTOMATIC_PLATFORM_ALLOCATION", True]
    assert out["saved"] == [True, True]
    shown = out["desc"]
    assert "id" not in shown and "schema" not in shown and "response_body" not in shown
    assert shown["name"] == "shop_db" and shown["config"]["host"] == "localhost"
    assert out["masked"] == "******"
    assert "pw1" not in result.stdout.replace(line, "") and "pw2" not in result.stdout
    assert out["get_obj"][:2] == ["DataSource", True] and out["get_obj"][2] in ("ready", "testing")
    assert out["update"] == [True, True, "db.internal"]
    assert out["refused"] == [None, False]
    assert out["rule"] == "type of `port` must `<class 'int'>`"
    assert out["unknown"] == [
        "connector 'nosuchdb' is not offered by the platform; show connectors lists the connectors it offers",
        "no connection named 'zz' exists: give its connector to create one"]
    assert out["delete"] == [None, None, False, False, None]
    screen = plain(result.stdout)
    assert "load schema status: finished" in screen
    assert "database shop_db exists, will update it's config" in screen
    assert "database shop_db exists but type MySQL is different with mongodb, will not create datasource" in screen
    sent = [entry for entry in catalog_platform.requests(path="/Connections") if entry["method"] == "POST"]
    assert [entry["json"]["name"] for entry in sent] == ["shop_db"]  # the refused builders sent nothing


def test_ctrl_c_ends_the_schema_load_wait(catalog_platform, run_catalog_script, sandbox_mode):
    if sandbox_mode != "op":
        pytest.skip("one mode suffices")
    result = run_catalog_script(r"""
import os, signal, threading, time
from brontel.lib import *
builder = DataSource(name='mysql1')
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
started = time.monotonic()
try:
    builder.validate()
    outcome = 'waited'
except KeyboardInterrupt:
    outcome = 'KeyboardInterrupt'
print(outcome, time.monotonic() - started < 1.5)
""")
    assert result.status == 0, result.stderr
    assert result.lines[-1] == "KeyboardInterrupt True"
