"""The admin API: faults, the request log, bulk seeding and settings."""
import http.client
import json
import time

import pytest


def test_admin_needs_its_token(sandbox_server):
    answer = sandbox_server.send("GET", sandbox_server.base_url + "/__admin/health", headers={"X-Sandbox-Admin": "x"})
    assert (answer.status, answer.code) == (401, "Unauthorized")


def test_fault_kinds(sandbox_server):
    sandbox_server.add_fault("http_500", path="/Task", times=1)
    failed = sandbox_server.call("GET", "/Task")
    assert (failed.status, failed.code) == (500, "SystemError")
    assert sandbox_server.call("GET", "/Task").status == 200

    sandbox_server.add_fault("not_json", path="/agent", times=1, status=502)
    page = sandbox_server.call("GET", "/agent")
    assert page.status == 502 and page.text.startswith("<html>")

    sandbox_server.add_fault("delay", path="/Modules", seconds=0.3, times=1)
    began = time.monotonic()
    assert sandbox_server.call("GET", "/Modules").code == "ok"
    assert time.monotonic() - began >= 0.3

    sandbox_server.add_fault("drop", path="/Connections", times=1)
    with pytest.raises((ConnectionError, http.client.RemoteDisconnected)):
        sandbox_server.call("GET", "/Connections")
    assert sandbox_server.call("GET", "/Connections").code == "ok"
    assert sandbox_server.admin("GET", "/faults") == []


def test_fault_for_every_path_until_cleared(sandbox_server):
    fault = sandbox_server.add_fault("http_500", path="*", method="GET")
    assert [sandbox_server.call("GET", p).status for p in ("/Task", "/agent")] == [500, 500]
    assert sandbox_server.call("POST", "/task-console/relations", body={"taskId": "x"}).status == 404
    assert sandbox_server.admin("GET", "/faults")[0]["hits"] == 2
    sandbox_server.admin("DELETE", f"/faults/{fault['id']}")
    assert sandbox_server.call("GET", "/Task").status == 200


@pytest.mark.parametrize("details", [{"kind": "explode"}, {"kind": "delay", "seconds": -1},
                                  {"kind": "http_500", "times": 0}, {"kind": "delay", "seconds": "soon"}])
def test_bad_fault_specs(sandbox_server, details):
    with pytest.raises(RuntimeError, match="400"):
        sandbox_server.admin("POST", "/faults", details)


def test_request_log_shows_what_was_sent(sandbox_server):
    sandbox_server.clear_requests()
    body = {"taskId": "abc", "password": "hidden"}
    sandbox_server.call("POST", "/task-console/relations", {"extra": "a b"}, body=body)
    sandbox_server.call("GET", "/Task", {"filter": '{"limit": 1}'})
    logged = sandbox_server.requests()
    assert [(e["method"], e["path"]) for e in logged] == [("POST", "/task-console/relations"), ("GET", "/Task")]
    first = logged[0]
    assert first["json"] == {"taskId": "abc", "password": "***"} and first["body"] is None
    assert ["extra", "a b"] in first["query"] and ["access_token", "***"] in first["query"]
    assert first["status"] == 404 and logged[1]["body"] == ""
    assert sandbox_server.requests(path="/Task", since=first["seq"]) == [logged[1]]
    sandbox_server.clear_requests()
    assert sandbox_server.requests() == []


def test_bulk_seed_and_listing(sandbox_server):
    done = sandbox_server.seed(connections={"count": 30, "prefix": "bulk"}, tasks=40,
                               tables={"connection": "bulk1", "count": 120})
    assert done == {"connections": 30, "tasks": 40, "tables": 120}
    details = {"limit": 10000, "where": {"name": {"like": "^bulk"}}}
    listed = sandbox_server.call("GET", "/Connections", {"filter": json.dumps(details)}).data
    assert listed["total"] == 30
    bulk1 = next(c for c in listed["items"] if c["name"] == "bulk1")
    tables = sandbox_server.call("GET", "/MetadataInstances", {"filter": json.dumps(
        {"where": {"source.id": bulk1["id"], "meta_type": "table"}, "limit": 999999})}).data
    assert tables["total"] == 120
    with pytest.raises(RuntimeError, match="no connection named"):
        sandbox_server.seed(tables={"connection": "nope", "count": 1})


def test_reset_to_an_empty_store(sandbox_server):
    assert sandbox_server.reset(demo=False)["counts"]["connections"] == 0
    answer = sandbox_server.send("POST", sandbox_server.base_url + "/api/users/generatetoken",
                                 json.dumps({"accesscode": sandbox_server.access_code}))
    assert answer.code == "AccessCode.No.User"
    sandbox_server.reset(demo=True)
    assert sandbox_server.call("GET", "/Connections").data["total"] >= 7


def test_large_listing_shows_the_latest_change(sandbox_server):
    sandbox_server.seed(connections={"count": 600, "prefix": "many"})
    details = json.dumps({"limit": 10000, "where": {"name": {"like": "^many"}}})
    first = sandbox_server.call("GET", "/Connections", {"filter": details}).data["items"]
    target = next(c for c in first if c["name"] == "many7")
    sandbox_server.call("PATCH", "/Connections/" + target["id"], body={"name": "many-renamed"})
    again = sandbox_server.call("GET", "/Connections", {"filter": details}).data
    assert again["total"] == 600 and len(again["items"]) == 600
    assert next(c for c in again["items"] if c["id"] == target["id"])["name"] == "many-renamed"


def test_listings_rendered_once_are_served_as_the_same_bytes(sandbox_server):
    def body(path, **query):
        return sandbox_server.call("GET", path, params=query).text

    sandbox_server.render_once()
    try:
        first = body("/Connections")
        sandbox_server.admin("POST", "/state", {"connections": [{"name": "late", "database_type": "MySQL"}]})
        # Seeding renders anew: the new connection is there, then served from the same bytes.
        again = body("/Connections")
        assert '"late"' in again and '"late"' not in first
        assert body("/Connections") == again
        assert body("/Connections", filter='{"limit": 1}') != again  # another request renders its own
    finally:
        sandbox_server.render_once(False)
    assert '"late"' in body("/Connections")
