"""`status`, `stats` and `desc` of one object with --json: one JSON
document on standard output, with the server's field names, for a program
to read."""
import json
import re

import pytest

from catalog_fixtures import sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

STATUS_KEYS = ["id", "name", "status", "syncType", "taskRecordId"]


@pytest.fixture
def demo_platform(sandbox_server):
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=True)
    return sandbox_server


def documents(run_zib, *lines):
    result = run_zib(*[word for line in lines for word in ("--eval", line)])
    assert (result.status, result.stderr) == (0, ""), result.stdout + result.stderr
    assert "\x1b" not in result.stdout
    printed = result.stdout.splitlines()
    assert len(printed) == len(lines), result.stdout
    return [json.loads(line) for line in printed]


def stored_task(server, name):
    return next(task for task in server.admin("GET", "/state")["tasks"] if task.get("name") == name)


def test_each_object_prints_its_server_record(demo_platform, sandbox_config, run_zib):
    status, stats, described, fields = documents(run_zib, "status mysql_to_pg --json", "stats --json mysql_to_pg",
                                                 "desc job mysql_to_pg --json", "desc mysql1.users --json")
    task = stored_task(demo_platform, "mysql_to_pg")
    for document in (status, stats):
        assert list(document) == STATUS_KEYS + ["measurement"]
        # The demo's task goes scheduled -> wait_run -> running in its
        # first moments: any of the three may be what the server says.
        steady = [key for key in STATUS_KEYS if key != "status"]
        assert {key: document[key] for key in steady} == {key: task[key] for key in steady}
        assert document["status"] in ("scheduled", "wait_run", "running")
        assert isinstance(document["measurement"], dict)
    assert set(status["measurement"]) == set(stats["measurement"])
    assert {key: described[key] for key in ("id", "name", "dag", "syncType")} == \
        {key: task[key] for key in ("id", "name", "dag", "syncType")}
    # The table's field records as the server keeps them.
    state = demo_platform.admin("GET", "/state")
    mysql1 = next(connection["id"] for connection in state["connections"] if connection["name"] == "mysql1")
    users = next(table for table in state["metadata"]
                 if table.get("original_name") == "users" and table["source"]["id"] == mysql1)
    assert fields == users["fields"]


def test_a_task_that_never_ran_has_no_measurement(demo_platform, sandbox_config, run_zib):
    created = run_zib("--eval", "Flow('never_run').read_from('mysql1.users').write_to('pg1.users').save()",
                      "--eval", "status never_run --json")
    assert created.status == 0, created.stdout + created.stderr
    document = json.loads(created.stdout.splitlines()[-1])
    assert (document["name"], document["measurement"]) == ("never_run", None)
    assert "taskRecordId" not in document or document["taskRecordId"] is None


CASES = [
    # line, what standard error says
    ("status no_such_flow --json", "status: no object named by"),
    ("stats mysql_to_pg --json t=3", "--json takes no other arguments"),
    ("desc api no_such_api --json", "desc: no object named by"),
    ("start mysql_to_pg --json", "start has no JSON form"),
]


@pytest.mark.parametrize("line, said", CASES)
def test_a_line_that_cannot_print_a_document_prints_nothing_and_fails(demo_platform, sandbox_config, run_zib, line,
                                                                       said):
    result = run_zib("--eval", line)
    assert (result.status, result.stdout) == (1, ""), result.stderr
    assert said in re.sub(r"\x1b\[[0-9;]*m", "", result.stderr)
