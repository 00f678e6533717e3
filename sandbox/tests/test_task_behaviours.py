"""Behaviours that tests give tasks by name, and what a watcher of a task record sees."""
import json
import time

import pytest

from .test_task_runs import logs, make_task, start, task
from .util import wait_until

# Slow enough that one snapshot second (100 ms) shows between two reads of the record.
pytestmark = pytest.mark.sandbox(time_scale=10)
TIME_SCALE = 10


@pytest.fixture(autouse=True)
def no_behaviours(sandbox_server):
    sandbox_server.clear_task_behaviours()
    yield
    sandbox_server.clear_task_behaviours()


def progress(record):
    """What a scheduler reads of a task record: status and the SNAPSHOT and CDC milestones."""
    milestones = (record.get("attrs") or {}).get("milestone") or {}
    return record["status"], *((milestones.get(step) or {}).get("status") for step in ("SNAPSHOT", "CDC"))


def watch(server, task_id, done, timeout=10.0):
    """Each distinct progress of the task, with when it was first seen, until `done(progress)`."""
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = progress(task(server, task_id))
        if not seen or seen[-1][0] != now:
            seen.append((now, time.monotonic()))
        if done(now):
            return seen
        time.sleep(0.005)
    raise AssertionError(f"progress seen: {[p for p, _ in seen]}")


def stop(server, task_id):
    server.call("PUT", "/Task/batchStop", {"taskIds": task_id, "force": "True"})
    wait_until(lambda: task(server, task_id)["status"] == "stop")


def delete(server, task_id):
    assert server.call("DELETE", "/Task/batchDelete", {"taskIds": task_id}).code == "ok"


# ---- the admin API ---------------------------------------------------------

def test_behaviours_are_set_listed_and_cleared(sandbox_server):
    assert sandbox_server.admin("GET", "/task-behaviours") == []
    sandbox_server.set_task_behaviour("b-flow", "no_attrs")
    sandbox_server.set_task_behaviour("a/flow one", "error", after_seconds=0.5)
    listed = sandbox_server.set_task_behaviour("c-flow", "error")
    assert listed == [{"name": "a/flow one", "behaviour": "error", "afterSeconds": 0.5},
                      {"name": "b-flow", "behaviour": "no_attrs", "afterSeconds": None},
                      {"name": "c-flow", "behaviour": "error", "afterSeconds": 2.0}]
    # One behaviour per name: the latest wins.
    sandbox_server.set_task_behaviour("b-flow", "edit")
    sandbox_server.clear_task_behaviours("a/flow one")
    assert sandbox_server.admin("GET", "/task-behaviours") == [
        {"name": "b-flow", "behaviour": "edit", "afterSeconds": None},
        {"name": "c-flow", "behaviour": "error", "afterSeconds": 2.0}]
    with pytest.raises(RuntimeError, match="404.*TaskBehaviour.NotFound"):
        sandbox_server.clear_task_behaviours("a/flow one")
    sandbox_server.clear_task_behaviours()
    assert sandbox_server.admin("GET", "/task-behaviours") == []
    refused = sandbox_server.send("GET", sandbox_server.base_url + "/__admin/task-behaviours",
                                  headers={"X-Sandbox-Admin": "wrong"})
    assert (refused.status, refused.code) == (401, "Unauthorized")


@pytest.mark.parametrize("details, complaint", [
    (["edit"], "JSON object"),
    ({"behaviour": "edit"}, "name must be"),
    ({"name": "", "behaviour": "edit"}, "name must be"),
    ({"name": "x", "behaviour": "explode"}, "behaviour must be one of edit, error, no_attrs"),
    ({"name": "x", "behaviour": "edit", "afterSeconds": 3}, "error behaviour only"),
    ({"name": "x", "behaviour": "error", "afterSeconds": -1}, "afterSeconds must be"),
    ({"name": "x", "behaviour": "error", "afterSeconds": "soon"}, "afterSeconds must be"),
    ({"name": "x", "behaviour": "error", "afterSeconds": True}, "afterSeconds must be"),
])
def test_bad_behaviours_are_refused(sandbox_server, details, complaint):
    answer = sandbox_server.send("POST", sandbox_server.base_url + "/__admin/task-behaviours", json.dumps(details),
                                 {"X-Sandbox-Admin": sandbox_server.admin_token})
    assert answer.status == 400 and complaint in answer.json()["message"]
    assert sandbox_server.admin("GET", "/task-behaviours") == []


# ---- what a watcher sees ---------------------------------------------------

@pytest.mark.parametrize("run_type, passes, ends", [
    ("initial_sync", [("running", "RUNNING", None)], ("complete", "FINISH", None)),
    ("initial_sync+cdc", [("running", "RUNNING", None)], ("running", "FINISH", "FINISH")),
    ("cdc", [], ("running", None, "FINISH")),
    # A task saved without a type runs both phases, and its record says so.
    (None, [("running", "RUNNING", None)], ("running", "FINISH", "FINISH")),
])
def test_milestones_a_watcher_sees(sandbox_server, run_type, passes, ends):
    record = make_task(sandbox_server, f"steps-{run_type}", "mysql1", "pg1", run_type, table="order_items")
    start(sandbox_server, record["id"])
    seen = [now for now, _ in watch(sandbox_server, record["id"], lambda now: now == ends)]
    assert all(step in seen for step in passes), seen
    assert task(sandbox_server, record["id"])["type"] == (run_type or "initial_sync+cdc")
    if ends[0] == "running":
        stop(sandbox_server, record["id"])
    delete(sandbox_server, record["id"])


@pytest.mark.parametrize("confirmed", [False, True])
def test_edit_behaviour_never_schedules_the_task(sandbox_server, confirmed):
    name = f"stays-edit-{confirmed}"
    sandbox_server.set_task_behaviour(name, "edit")
    record = make_task(sandbox_server, name, "mysql1", "pg1", "initial_sync")
    if confirmed:
        assert sandbox_server.call("PATCH", f"/Task/confirm/{record['id']}", body={}).data["status"] == "wait_start"
    answer = start(sandbox_server, record["id"])
    assert (answer.code, answer.data) == ("ok", [{"id": record["id"], "code": "ok"}])
    time.sleep(3 / TIME_SCALE)  # longer than scheduling and assigning an agent take
    kept = task(sandbox_server, record["id"])
    assert kept["status"] == "edit" and "taskRecordId" not in kept and not kept["attrs"].get("milestone")
    assert logs(sandbox_server, kept, ["INFO", "ERROR"]) == []
    delete(sandbox_server, record["id"])


@pytest.mark.parametrize("run_type, after_seconds, reached", [
    # The initial sync is over long before the failure: the task stays running until it comes.
    ("initial_sync", 6, ("running", "FINISH", None)),
    ("initial_sync+cdc", None, ("running", "FINISH", "FINISH")),
    ("cdc", None, ("running", None, "FINISH")),
])
def test_error_behaviour_fails_the_run_after_its_time(sandbox_server, run_type, after_seconds, reached):
    name = f"fails-{run_type}"
    sandbox_server.set_task_behaviour(name, "error", after_seconds=after_seconds)
    record = make_task(sandbox_server, name, "mysql1", "pg1", run_type)
    start(sandbox_server, record["id"])
    seen = watch(sandbox_server, record["id"], lambda now: now[0] in ("error", "complete"))
    steps = [now for now, _ in seen]
    assert reached in steps and steps[-1][0] == "error", steps
    running_at = next(at for now, at in seen if now[0] == "running")
    # Reads of the record take time too: the bound only tells a timed failure from an immediate one.
    assert seen[-1][1] - running_at >= 0.5 * (after_seconds or 2) / TIME_SCALE
    failed = task(sandbox_server, record["id"])
    assert [sub["status"] for sub in failed["statuses"]] == ["error"]
    errors = [entry["message"] for entry in logs(sandbox_server, failed, ["ERROR"])]
    assert errors == [f"Task {name} failed: injected failure"]
    delete(sandbox_server, record["id"])


def test_error_behaviour_marks_an_unfinished_snapshot_failed(sandbox_server):
    sandbox_server.set_task_behaviour("fails-mid-copy", "error", after_seconds=0.5)
    record = make_task(sandbox_server, "fails-mid-copy", "mysql1", "pg1", "initial_sync", table="order_items")
    start(sandbox_server, record["id"])
    seen = [now for now, _ in watch(sandbox_server, record["id"], lambda now: now[0] in ("error", "complete"))]
    assert seen[-1] == ("error", "ERROR", None), seen
    delete(sandbox_server, record["id"])


def test_no_attrs_behaviour_hides_attrs_of_the_running_task(sandbox_server):
    sandbox_server.set_task_behaviour("bare", "no_attrs")
    bare = make_task(sandbox_server, "bare", "mysql1", "pg1", "cdc")
    plain = make_task(sandbox_server, "plain", "mysql1", "pg1", "cdc")
    start(sandbox_server, bare["id"] + "," + plain["id"])
    wait_until(lambda: progress(task(sandbox_server, plain["id"])) == ("running", None, "FINISH"))
    wait_until(lambda: task(sandbox_server, bare["id"])["status"] == "running")
    assert "attrs" not in task(sandbox_server, bare["id"])
    where = json.dumps({"where": {"name": {"in": ["bare", "plain"]}}})
    listed = {t["name"]: t for t in sandbox_server.call("GET", "/Task", {"filter": where}).data["items"]}
    assert "attrs" not in listed["bare"] and listed["plain"]["attrs"]["milestone"]["CDC"]["status"] == "FINISH"
    for record in (bare, plain):
        stop(sandbox_server, record["id"])
        delete(sandbox_server, record["id"])


def test_behaviour_follows_the_name_across_delete_and_clear(sandbox_server):
    sandbox_server.set_task_behaviour("reborn", "edit")
    first = make_task(sandbox_server, "reborn", "mysql1", "pg1", "initial_sync")
    delete(sandbox_server, first["id"])
    again = make_task(sandbox_server, "reborn", "mysql1", "pg1", "initial_sync")
    start(sandbox_server, again["id"])
    assert task(sandbox_server, again["id"])["status"] == "edit"
    # Once the name's behaviour is cleared, the same task starts as any other.
    sandbox_server.clear_task_behaviours("reborn")
    start(sandbox_server, again["id"])
    watch(sandbox_server, again["id"], lambda now: now[0] == "complete")
    delete(sandbox_server, again["id"])
