"""Filter semantics: where, order, limit, skip, fields, and the name lookup in a path."""
import json
from urllib.parse import quote

import pytest

from sandbox.envelope import ApiError
from sandbox.filters import Query

RECORDS = [
    {"id": "1", "name": "mysql1", "createType": "User", "source": {"id": "c1"}, "n": 3, "tags": ["a", "b"]},
    {"id": "2", "name": "MySQL-2", "createType": "System", "source": {"id": "c2"}, "n": 1},
    {"id": "3", "name": "pg1", "createType": "User", "source": {"id": "c1"}, "n": 2, "is_deleted": False},
    {"id": "4", "name": "a.b(c)", "source": {"id": "c3"}},
    {"id": "5", "name": "aXb(c)", "source": {"id": "c3"}},
]


def ids(details):
    items, _ = Query(details).page(RECORDS)
    return [r["id"] for r in items]


@pytest.mark.parametrize("where, expected", [
    ({"name": "pg1"}, ["3"]),
    ({"source.id": "c1"}, ["1", "3"]),
    ({"createType": {"$ne": "System"}}, ["1", "3", "4", "5"]),
    ({"n": {"in": [1, 3]}}, ["1", "2"]),
    ({"name": {"like": "mysql", "options": "i"}}, ["1", "2"]),
    ({"name": {"like": "mysql"}}, ["1"]),
    ({"name": {"like": "^a\\.b"}}, ["4"]),
    ({"tags": "b"}, ["1"]),
    ({"is_deleted": False}, ["3"]),
    ({"n": {"gte": 2}}, ["1", "3"]),
    ({"or": [{"name": "pg1"}, {"id": "5"}]}, ["3", "5"]),
    ({"source.id": "c1", "n": {"lt": 3}}, ["3"]),
])
def test_where(where, expected):
    assert ids({"where": where}) == expected


def test_order_limit_skip_fields_and_total():
    items, total = Query({"order": "n DESC", "limit": 2, "skip": 1, "fields": {"id": True, "n": True},
                          "where": {"n": {"exists": True}}}).page(RECORDS)
    assert items == [{"id": "3", "n": 2}, {"id": "2", "n": 1}]
    assert total == 3


@pytest.mark.parametrize("details, message", [
    ({"where": {"n": {"$near": 1}}}, "unknown operator"),
    ({"where": {"name": {"like": "("}}}, "invalid like pattern"),
    ({"order": "n SIDEWAYS"}, "invalid order"),
    ({"limit": "many"}, "limit must be a whole number"),
    ({"where": {"n": {"in": 3}}}, "needs a list"),
])
def test_bad_filters_are_clear_errors(details, message):
    with pytest.raises(ApiError) as error:
        Query(details)
    assert message in error.value.message and error.value.status == 400


def name_lookup_path(name):
    """The task lookup filter exactly as the client writes it into the path."""
    text = json.dumps({"where": {"name": {"like": name}}}, separators=(",", ":"))
    encoded = quote(text, safe="_-~.()")
    for char in ".()":
        encoded = encoded.replace(char, "%5C%5C" + char)
    return "/Task?filter=" + encoded


@pytest.fixture(scope="module")
def lookalike_tasks(sandbox_server):
    names = ["f1.v2(x)", "f1Xv2(x)", "F1.V2(X)"]
    for name in names:
        sandbox_server.call("POST", "/Task", body={"name": name, "syncType": "sync"})
    return names


def test_name_lookup_in_path_matches_escaped_characters_literally(sandbox_server, lookalike_tasks):
    answer = sandbox_server.call("GET", name_lookup_path("f1.v2(x)"))
    assert [t["name"] for t in answer.data["items"]] == ["f1.v2(x)"]


def test_listing_filter_over_http(sandbox_server):
    details = {"limit": 10000, "skip": 0, "order": "last_updated DESC", "noSchema": 1,
            "where": {"createType": {"$ne": "System"}}}
    answer = sandbox_server.call("GET", "/Connections", {"filter": json.dumps(details)})
    names = [c["name"] for c in answer.data["items"]]
    assert "mysql1" in names and "__zib_heartbeat_store" not in names
    assert names == sorted(names, key=lambda n: next(c["last_updated"] for c in answer.data["items"]
                                                     if c["name"] == n), reverse=True)
    bad = sandbox_server.call("GET", "/Connections", {"filter": "{oops"})
    assert (bad.status, bad.code) == (400, "InvalidFilter")
