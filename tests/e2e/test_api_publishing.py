"""Tables published as data APIs, against the demo platform: the definition
as the server receives it, publishing a new and an existing API, status,
unpublish and delete, and the messages for what cannot be published."""
import re

import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401
from sandbox.client import ADMIN_HEADER

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")


def plain(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def module_requests(sandbox_server):
    return [(entry["method"], entry["path"], entry.get("json")) for entry in sandbox_server.requests(kind="http")
            if entry["path"].startswith("/Modules") and entry["method"] != "GET"]


NEW_API = """
a = Api(name='emails', table='mysql1.users')
out['prepared'] = [a.id, a.name, a.base_path, a.tablename]
a.publish()
out['published'] = [a.id is not None, a.status(), a.status('emails'), a.status('nosuch')]
a.unpublish()
out['unpublished'] = a.status()
out['found'] = [repr(get_obj('api', 'emails')), get_obj('api', 'emails').id == a.id]
a.delete()
out['deleted'] = [a.status(), a.id]
"""


def test_a_new_api_is_created_pending_then_activated(run_demo_script, sandbox_server):
    out, result = run_demo_script(NEW_API)
    assert out["prepared"] == [None, "emails", "emails", "users"]
    assert out["published"] == [True, "active", "active", None]
    assert out["unpublished"] == "pending"
    assert out["found"][1] is True and out["found"][0].startswith("Api(name=emails, id=")
    assert out["deleted"] == [None, None]

    (_, _, created), (_, _, pending), (_, _, activated), (_, _, unpublished), deleted = \
        module_requests(sandbox_server)
    assert list(created) == ["apiType", "apiVersion", "basePath", "connectionId", "connectionName", "connectionType",
                             "datasource", "fields", "listtags", "name", "operationType", "prefix", "readConcern",
                             "readPreference", "readPreferenceTag", "tableName", "tablename", "status", "paths"]
    assert (created["basePath"], created["name"], created["tableName"], created["tablename"], created["status"],
            created["connectionName"], created["connectionType"]) == (
        "emails", "emails", "users", "users", "generating", "mysql1", "MySQL")
    assert created["datasource"] == created["connectionId"]
    # Every key the metadata service gave each field, its comment emptied.
    assert [field["field_name"] for field in created["fields"]] == ["id", "name", "email", "age", "address",
                                                                    "created_at"]
    assert all(field["comment"] == "" and "data_type" in field and "primaryKey" in field
               for field in created["fields"])
    [path] = created["paths"]
    assert path == {
        "acl": ["admin"], "fields": created["fields"], "description": "Get records by page", "method": "POST",
        "name": "findPage", "params": [
            {"defaultvalue": 1, "description": "page number", "name": "page", "type": "number", "require": True},
            {"defaultvalue": 20, "description": "max records per page", "name": "limit", "type": "number",
             "require": True},
            {"description": "sort setting,Array ,format like [{'propertyName':'ASC'}]", "name": "sort",
             "type": "object"},
            {"description": "search filter object,Array", "name": "filter", "type": "object"}],
        "path": "/api/emails", "result": "Page<Document>", "type": "preset", "sort": [], "where": []}
    assert pending == dict(created, id=pending["id"], status="pending")
    assert activated == {"id": pending["id"], "status": "active", "tableName": "users"}
    assert unpublished == {"id": pending["id"], "tablename": "users", "status": "pending"}
    assert deleted[:2] == ("DELETE", "/Modules/" + pending["id"])
    assert "fail" not in result.stdout


EXISTING = """
a = Api(name='orders_api', table='mongo1.audit_log')
out['existing'] = [a.db, a.tablename, a.payload['connectionName'], a.payload['tableName'], a.status()]
a.publish()
out['active'] = a.status()
b = Api(id='nosuch')
b.delete()
out['unknown'] = [b.name, b.id, b.payload]
"""


def test_an_existing_api_is_activated_by_one_update_and_an_unknown_one_sends_nothing(run_demo_script,
                                                                                     sandbox_server):
    out, result = run_demo_script(EXISTING)
    assert out["existing"] == ["pg1", "orders", "pg1", "orders", "pending"]
    assert out["active"] == "active"
    assert out["unknown"] == ["nosuch", None, None]
    [(method, path, body)] = module_requests(sandbox_server)
    assert (method, path, list(body), body["status"], body["tableName"]) == (
        "PATCH", "/Modules", ["id", "status", "tableName"], "active", "orders")
    assert "delete api nosuch fail, err is: api not find" in plain(result.stdout)


FAILURES = """
for table in ('nodb.users', 'mysql1.nosuch', 'users'):
    Api(name='bad', table=table).publish()
"""


def test_what_cannot_be_published_is_said_and_nothing_is_sent(run_demo_script, sandbox_server):
    _, result = run_demo_script(FAILURES)
    text = plain(result.stdout)
    assert "no Datasource nodb found in system" in text
    assert "table nosuch not find in system" in text
    assert "an API serves a table given as connection.table, not users" in text
    assert text.count("publish api bad fail, err is: no definition to publish") == 3
    assert module_requests(sandbox_server) == []


REFUSED = """
a = Api(name='emails', table='mysql1.users')
a.publish()
out['after refused create'] = [a.id, a.status()]
refuse_once('PATCH')
a.publish()
out['after refused update'] = [a.id, a.status()]
a.publish()
out['retried'] = [a.id is not None, a.status()]
"""


def test_a_refused_step_ends_publishing_and_a_retry_takes_up_the_created_definition(run_demo_script,
                                                                                    sandbox_server):
    sandbox_server.add_fault("http_500", path="/Modules", method="POST", times=1)
    # The script asks the sandbox itself to refuse the next update of a definition.
    preamble = f"""
import urllib.request
def refuse_once(method):
    fault = json.dumps({{"kind": "http_500", "path": "/Modules", "method": method, "times": 1}}).encode()
    urllib.request.urlopen(urllib.request.Request({sandbox_server.base_url + "/__admin/faults"!r}, data=fault,
                           headers={{{ADMIN_HEADER!r}: {sandbox_server.admin_token!r}}}, method="POST"))
"""
    out, result = run_demo_script(REFUSED, preamble)
    assert out["after refused create"] == [None, None]
    # The definition was created, its update refused: it waits in "generating".
    assert out["after refused update"] == [None, "generating"]
    assert out["retried"] == [True, "active"]
    text = plain(result.stdout)
    assert "publish api emails fail, err is: the server did not create its definition" in text
    assert "publish api emails fail, err is: updating its definition: injected server error" in text
    methods = [method for method, _, _ in module_requests(sandbox_server)]
    # The refused create, the create, the refused update, then the update and activation of the same definition.
    assert methods == ["POST", "POST", "PATCH", "PATCH", "PATCH"]
