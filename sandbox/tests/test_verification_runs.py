"""The verification behaviour that tests set, and the result records a watcher then sees."""
import json
import time

import pytest

from .test_resources import items

pytestmark = pytest.mark.sandbox(time_scale=50)
TIME_SCALE = 50
DEFAULTS = {"startSeconds": 1.0, "runSeconds": None, "result": None, "skipRunning": False, "noResult": False}
# Enough tables that a default run is seen running between two reads.
TABLES = [{"taskId": f"t{number}", "source": {"table": f"table{number}"}} for number in range(8)]


@pytest.fixture(autouse=True)
def default_behaviour(sandbox_server):
    sandbox_server.clear_inspect_behaviour()
    yield
    sandbox_server.clear_inspect_behaviour()


def flow_id(server, name):
    return items(server, "/Task", {"where": {"name": name}})[0]["id"]


def start_inspect(server, flow="orders_to_mongo", tables=()):
    """Creates a verification of the flow and starts it; answers its id and when it was started."""
    inspect = server.call("POST", "/Inspects", body={"flowId": flow_id(server, flow), "name": "v",
                                                     "tasks": list(tables), "status": "waiting"}).data
    started_at = time.monotonic()
    answer = server.call("PUT", "/Inspects/update", {"where": json.dumps({"id": inspect["id"]})},
                         body={"status": "scheduling"})
    assert answer.data == {"count": 1}
    return inspect["id"], started_at


def results(server, inspect_id):
    return items(server, "/InspectResults", {"where": {"inspect_id": inspect_id}})


def watch(server, inspect_id, timeout=10.0):
    """Each status of the verification's one result record, with when it was first seen, until done."""
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = results(server, inspect_id)
        assert len(found) == 1, found
        if not seen or seen[-1][0] != found[0]["status"]:
            seen.append((found[0]["status"], time.monotonic()))
        if found[0]["status"] == "done":
            return seen, found[0]
        time.sleep(0.005)
    raise AssertionError(f"statuses seen: {[status for status, _ in seen]}")


def inspect_record(server, inspect_id):
    """The verification task itself, as the admin state dump holds it (the platform lists none)."""
    return next(i for i in server.admin("GET", "/state")["inspects"] if i["id"] == inspect_id)


# ---- the admin resource ---------------------------------------------------------

def test_behaviour_is_set_read_and_cleared(sandbox_server):
    assert sandbox_server.admin("GET", "/inspect-behaviour") == DEFAULTS
    chosen = sandbox_server.set_inspect_behaviour(start_seconds=0, run_seconds=2.5, result="failed",
                                                  skip_running=True)
    assert chosen == {"startSeconds": 0.0, "runSeconds": 2.5, "result": "failed", "skipRunning": True,
                      "noResult": False}
    assert sandbox_server.admin("GET", "/inspect-behaviour") == chosen
    # Setting it again replaces it whole: keys left out are back to their defaults.
    assert sandbox_server.set_inspect_behaviour(no_result=True) == dict(DEFAULTS, noResult=True)
    sandbox_server.clear_inspect_behaviour()
    assert sandbox_server.admin("GET", "/inspect-behaviour") == DEFAULTS


@pytest.mark.parametrize("details, complaint", [
    (["failed"], "JSON object"),
    ({"startSecs": 3}, "unknown key startSecs; known: startSeconds, runSeconds, result, skipRunning, noResult"),
    ({"startSeconds": -1}, "startSeconds must be a number of simulated seconds, 0 or more"),
    ({"startSeconds": True}, "startSeconds must be"),
    ({"runSeconds": "slow"}, "runSeconds must be"),
    ({"result": "ok"}, "result must be one of passed, failed"),
    ({"skipRunning": 1}, "skipRunning must be true or false"),
    ({"noResult": "yes"}, "noResult must be true or false"),
])
def test_bad_behaviours_are_refused(sandbox_server, details, complaint):
    sandbox_server.set_inspect_behaviour(result="failed")
    answer = sandbox_server.send("POST", sandbox_server.base_url + "/__admin/inspect-behaviour",
                                 json.dumps(details), {"X-Sandbox-Admin": sandbox_server.admin_token})
    assert answer.status == 400 and complaint in answer.json()["message"]
    # A refused behaviour leaves the one in force as it was.
    assert sandbox_server.admin("GET", "/inspect-behaviour") == dict(DEFAULTS, result="failed")


# ---- what a watcher of the result records sees ------------------------------------

@pytest.mark.parametrize("flow, result, expected", [
    ("orders_to_mongo", None, "passed"),
    ("legacy_import", None, "failed"),  # a flow in error fails its verification
    ("orders_to_mongo", "failed", "failed"),
    ("legacy_import", "passed", "passed"),
])
def test_result_is_the_default_or_the_one_set(sandbox_server, flow, result, expected):
    if result is not None:
        sandbox_server.set_inspect_behaviour(result=result)
    inspect_id, started_at = start_inspect(sandbox_server, flow, TABLES)
    seen, record = watch(sandbox_server, inspect_id)
    statuses = dict(seen)
    # Its one second of scheduling may pass before the first read.
    assert [status for status, _ in seen] in (["scheduling", "running", "done"], ["running", "done"])
    # By default the run waits one simulated second, then runs one more than there are tables.
    assert statuses["done"] - started_at >= (1 + 1 + len(TABLES)) / TIME_SCALE
    # Reads take time too: this bound only tells a timed run from an immediate one.
    assert statuses["done"] - statuses["running"] >= 0.5 * (1 + len(TABLES)) / TIME_SCALE
    assert record["result"] == expected and record["progress"] == 1
    assert [table["result"] for table in record["stats"]] == [expected] * len(TABLES)
    assert record["firstTargetTotal"] == (record["firstSourceTotal"] if expected == "passed" else 0)
    assert {"status": "done", "result": expected}.items() <= inspect_record(sandbox_server, inspect_id).items()


def test_slow_start_and_slow_run_seen_over_time(sandbox_server):
    sandbox_server.set_inspect_behaviour(start_seconds=15, run_seconds=20)
    inspect_id, started_at = start_inspect(sandbox_server)
    # The run keeps the behaviour it started with.
    sandbox_server.clear_inspect_behaviour()
    seen, record = watch(sandbox_server, inspect_id)
    (first, _), (second, running_at), (third, done_at) = seen
    assert (first, second, third) == ("scheduling", "running", "done")
    assert running_at - started_at >= 15 / TIME_SCALE
    assert done_at - started_at >= (15 + 20) / TIME_SCALE
    assert done_at - running_at >= 0.5 * 20 / TIME_SCALE
    assert record["result"] == "passed"


def test_skip_running_goes_straight_to_done(sandbox_server):
    # Were it ever running, it would be for 0.1 s: many reads long.
    sandbox_server.set_inspect_behaviour(start_seconds=5, run_seconds=5, skip_running=True)
    inspect_id, started_at = start_inspect(sandbox_server)
    seen, record = watch(sandbox_server, inspect_id)
    assert [status for status, _ in seen] == ["scheduling", "done"]
    assert seen[1][1] - started_at >= 10 / TIME_SCALE
    assert record["result"] == "passed"


def test_no_result_makes_no_record(sandbox_server):
    sandbox_server.set_inspect_behaviour(no_result=True)
    inspect_id, _ = start_inspect(sandbox_server, tables=TABLES)
    time.sleep(2 * (1 + 1 + len(TABLES)) / TIME_SCALE)  # twice as long as a default run takes
    assert results(sandbox_server, inspect_id) == []
    assert inspect_record(sandbox_server, inspect_id)["status"] == "scheduling"
    # Started again once the behaviour is cleared, it runs as usual.
    sandbox_server.clear_inspect_behaviour()
    start_again = sandbox_server.call("PUT", "/Inspects/update", {"where": json.dumps({"id": inspect_id})},
                                      body={"status": "scheduling"})
    assert start_again.data == {"count": 1}
    assert watch(sandbox_server, inspect_id)[1]["result"] == "passed"


def test_reset_clears_the_behaviour(sandbox_server):
    sandbox_server.set_inspect_behaviour(no_result=True)
    sandbox_server.reset(demo=True)
    assert sandbox_server.admin("GET", "/inspect-behaviour") == DEFAULTS
