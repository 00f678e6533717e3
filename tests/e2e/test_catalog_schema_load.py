"""The connection handle against the sandbox: lookups, save and delete, and
schema loads over the agent channel, one of them closed by the server."""
from catalog_fixtures import (MYSQL1, catalog_platform, demo_parts, run_catalog_script,  # noqa: F401
                              sandbox_config)


def test_handle_forms_and_listing(catalog_platform, run_catalog_script):
    script = """from brontel.lib.connections.connection import Connection, ConnectionType
print(Connection(name='pg1').id, Connection(id='%s')['name'], Connection().record)
unknown = Connection(connection={'id': 'c0000000000000000000ffff', 'name': 'offline'})
print(unknown.id, unknown['name'])
missing = Connection(id='c0000000000000000000fffe')
print(missing.record, Connection.exists('pg1'), Connection.exists('nosuch'))
print(len(Connection.list()['items']), Connection.get(name='my-db')['id'])
print(ConnectionType.both.value)
""" % MYSQL1
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    assert result.lines == [
        "c0000000000000000000a003 mysql1 None",
        "c0000000000000000000ffff offline",
        "brontel/lib/connections/connection.py no connection record found on the server",
        "None True False",
        "8 c0000000000000000000a002",
        "source_and_target",
    ]


def test_save_and_schema_loads_one_channel_closed(catalog_platform, run_catalog_script):
    catalog_platform.clear_requests()
    catalog_platform.add_fault("ws_close", "/ws/agent", times=1)
    # The client's waits at a twentieth of their time: the closing wait of
    # 20 seconds takes one.
    script = """import threading, time
from brontel import _native
from brontel.lib import *
from brontel.lib.connections.connection import Connection
_native.set_time_scale(0.05)
results = {}
def load_existing():
    handle = Connection(name='pg1')
    results['pg1'] = handle.load_schema()
    results['pg1 sent'] = (handle['database_password'], handle['transformed'])
def save_new():
    handle = Connection(connection={'name': 'fresh1', 'database_type': 'MySQL', 'plain_password': 'pw',
                                    'config': {'host': '127.0.0.1', 'port': 3306}})
    results['saved'] = handle.save()
    results['fresh id'] = handle.id
def load_loudly():
    time.sleep(1)  # after the other two channels: the closing fault is theirs
    Connection(name='mysql1').load_schema(quiet=False)
started = time.monotonic()
threads = [threading.Thread(target=load_existing), threading.Thread(target=save_new),
           threading.Thread(target=load_loudly)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(results['pg1']['data']['name'], results['pg1']['data']['loadFieldsStatus'], results['pg1 sent'])
print(results['saved'], get_connection('fresh1').id == results['fresh id'], time.monotonic() - started > 1)
fresh = Connection(id=results['fresh id'])
print(fresh.delete(), Connection.exists('fresh1'))
print(Connection(connection={'id': 'c0000000000000000000ffff', 'name': 'x'}).delete())
"""
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    closed = [line for line in result.lines if line.startswith("ws_uri: ")]
    assert len(closed) == 1
    assert "/ws/agent?access_token=***&id=" in closed[0]
    checks = [line.rstrip() for line in result.lines if ": \x1b[1;32mpassed" in line]
    assert "\x1b[1;2mCheck host and port\x1b[0m: \x1b[1;32mpassed\x1b[0m" in checks
    rest = [line for line in result.lines if not line.startswith("ws_uri: ") and line.rstrip() not in checks]
    assert rest[:3] == ["pg1 finished (None, True)", "True True True", "True False"]
    assert rest[3].startswith("delete Connection fail, err is: {")
    assert rest[4:] == ["False"]

    sent = [entry["json"] for entry in catalog_platform.requests(kind="ws-message")]
    assert sorted(message["data"]["name"] for message in sent) == ["fresh1", "mysql1", "pg1"]
    assert all(message["type"] == "testConnection" and message["updateSchema"] for message in sent)
    assert all(message["data"]["transformed"] is True for message in sent)
