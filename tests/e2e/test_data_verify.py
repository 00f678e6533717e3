"""Verification of what a flow copied, against the demo platform: the
verification task as the server receives it, a run that passes and one that
finds a difference, the two time-outs, and the messages for a verification
that cannot be made or is gone."""
import re

import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.sandbox(time_scale=50)

# The client's waits follow the sandbox's time: 100 seconds take 2.
PREAMBLE = """
from brontel import _native
_native.set_time_scale(0.02)
"""


@pytest.fixture
def run_verify(run_demo_script, sandbox_server):
    sandbox_server.clear_inspect_behaviour()
    yield run_demo_script
    sandbox_server.clear_inspect_behaviour()


def plain(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def created_documents(sandbox_server):
    return [entry["json"] for entry in sandbox_server.requests(kind="http")
            if entry["method"] == "POST" and entry["path"] == "/Inspects"]


PASSING = """
f = Flow('vf').read_from('mysql1.users').write_to('pg1.users_copy')
f.start()
v = f.verify(VerifyMode.pk)
out['made'] = [v is f.verifyJob, v.pipeline is f, v.flow_id == f.job.id, v.mode, v.id is not None]
nodes = {node['id']: node for node in f.job.job['dag']['nodes']}
out['nodes'] = [f.sources[0].id, f.sinks[0]['sink'].id]
out['started'] = v.start()
out['passed'] = [v.is_pass(), v.status(), v.last_result()['result'], len(v.result())]
out['deleted'] = [v.delete(), v.id, v.start(), v.status()]
"""


def test_a_verification_is_created_as_the_platform_expects_and_passes(run_verify, sandbox_server):
    out, result = run_verify(PASSING, PREAMBLE)
    assert out["made"] == [True, True, True, "jointField", True]
    assert out["started"] is True
    assert out["passed"] == [True, "done", "passed", 1]
    # Deleted: the object says so instead of asking the server about a task that is gone.
    assert out["deleted"] == [True, None, False, None]
    assert "the verification of vf is not on the server: save() it before start()" in plain(result.stdout)

    [document] = created_documents(sandbox_server)
    source_id, sink_id = out["nodes"]
    task = document["tasks"][0]
    assert re.fullmatch(r"[0-9a-f]{32}", task["taskId"])
    user_id = document["user_id"]
    assert user_id and document["lastUpdBy"] == user_id
    expected_side = {"fields": [], "connectionId": None, "connectionName": None, "sortColumn": "id", "table": None,
                     "nodeId": None, "nodeName": None, "databaseType": None, "isFilter": False, "conditions": [],
                     "enableCustomCommand": False}
    assert list(task) == ["taskId", "fullMatch", "script", "showAdvancedVerification", "source", "target",
                          "webScript"]
    assert [list(task["source"]), list(task["target"])] == [list(expected_side)] * 2
    # A table flow writes to a table of its own name: the target side names it.
    assert [(side["nodeId"], side["table"], side["databaseType"], side["sortColumn"])
            for side in (task["source"], task["target"])] == [(source_id, "users", "MySQL", "id"),
                                                              (sink_id, "users_copy", "PostgreSQL", "id")]
    assert {key: value for key, value in document.items() if key not in ("tasks", "user_id", "lastUpdBy")} == {
        "flowId": document["flowId"], "createUser": document["createUser"], "agentTags": ["private"],
        "scheduleTimes": 0, "name": "vf - 校验", "mode": "manual", "inspectMethod": "jointField",
        "inspectDifferenceMode": "All", "platformInfo": {"agentType": "private"}, "limit": {"keep": 100},
        "enabled": True, "status": "waiting", "lastStartTime": 0, "byFirstCheckId": "", "browserTimezoneOffset": 0,
        "cdcDuration": 0, "alarmSettings": [
            {"type": "INSPECT", "open": True, "key": "INSPECT_TASK_ERROR", "sort": 0, "notify": ["SYSTEM", "EMAIL"],
             "interval": 0},
            {"type": "INSPECT", "open": True, "key": "INSPECT_COUNT_ERROR", "sort": 0, "notify": ["SYSTEM", "EMAIL"],
             "interval": 0, "params": {"maxDifferentialRows": 0}}]}
    assert list(document) == ["flowId", "lastUpdBy", "createUser", "agentTags", "scheduleTimes", "name", "mode",
                              "inspectMethod", "inspectDifferenceMode", "platformInfo", "limit", "enabled", "status",
                              "lastStartTime", "byFirstCheckId", "browserTimezoneOffset", "cdcDuration",
                              "alarmSettings", "user_id", "tasks"]


TABLES = """
m = Pipeline('vm').read_from(Source('mysql1', ['users', 'order_items'])).write_to('pg1')
m.save()
out['migrate'] = [m.verify().save(), m.verifyJob.id is not None]
k = Flow('vk').read_from('mongo1.audit_log').write_to('pg1.audit_log')
k.save()
out['keyless'] = k.verify(VerifyMode.count).id is not None
t = Flow('vt').read_from('mysql1.users').filter('id > 2').write_to('pg1.users_t')
t.save()
three = t.verify()
out['three nodes'] = [three.id, three.save(), three.start(), three.status(), three.result()]
"""


def test_tables_without_a_key_are_skipped_and_a_three_node_flow_makes_nothing(run_verify, sandbox_server):
    out, result = run_verify(TABLES, PREAMBLE)
    assert out["migrate"] == [True, True]
    assert out["keyless"] is True
    assert out["three nodes"] == [None, None, False, None, []]
    migrate_first, migrate_again, keyless = created_documents(sandbox_server)
    assert migrate_first["tasks"][0]["taskId"] != migrate_again["tasks"][0]["taskId"]
    assert [(t["source"]["table"], t["target"]["table"], t["source"]["sortColumn"], t["target"]["sortColumn"])
            for t in migrate_first["tasks"]] == [("users", "users", "id", "id"),
                                                 # The target's table is made by the run: no key yet.
                                                 ("order_items", "order_items", "order_id,line_no", "")]
    assert keyless["tasks"] == []
    # The three-node flow's refusal and the keyless table are recorded in the log file; what the refused
    # verification is asked to do later (start, status, result) says why it is not there.
    assert "nodes length" not in result.stdout and "no primary key" not in result.stdout
    assert plain(result.stdout).count("the verification of vt is not on the server: it compares a flow of one source "
                                      "and one target, without stages between them") == 3


WAIT = """
f = Flow('vw').read_from('mysql1.users').write_to('pg1.users_w')
f.save()
v = f.verify()
v.start()
out['finished'] = v.wait_finish(t=T)
out['passed'] = v.last_pass()
"""


@pytest.mark.parametrize("behaviour, t, finished, passed, message", [
    # Started after 30 seconds, finished 80 seconds later: past the 100-second limit.
    (dict(start_seconds=30, run_seconds=80), 100, False, None, "validation task execution timeout"),
    # Never taken up by an agent: no result record ever appears.
    (dict(no_result=True), 100, False, None, "validation task start running timeout"),
    # Too quick to be seen running: the record of this run is already done.
    (dict(skip_running=True, start_seconds=0.5, run_seconds=0.5), 100, True, True, None),
    (dict(result="failed"), 100, True, False, None),
])
def test_waiting_for_a_verification(run_verify, sandbox_server, behaviour, t, finished, passed, message):
    sandbox_server.set_inspect_behaviour(**behaviour)
    out, result = run_verify(f"T = {t}\n" + WAIT, PREAMBLE)
    assert out["finished"] is finished
    if passed is not None:
        assert out["passed"] is passed
    if message:
        assert message in result.stdout
    else:
        assert "timeout" not in result.stdout


MISTAKES = """
f = Flow('vn').read_from('mysql1.users').write_to('pg1.users_n')
out['no task'] = [f.verify() is None, f.verifyJob is None]
errors = []
for make in (lambda: DataVerify(f), lambda: f.save() and f.verify('rows')):
    try:
        make()
    except ValueError as error:
        errors.append(str(error))
out['errors'] = errors
"""


def test_a_flow_without_a_task_and_an_unknown_mode_are_refused_clearly(run_verify):
    out, result = run_verify(MISTAKES, PREAMBLE)
    assert out["no task"] == [True, True]
    assert "flow vn has no task on the server yet: save() or start() it before verify()" in plain(result.stdout)
    assert out["errors"] == [
        "flow vn has no task on the server yet: save() or start() it before verify()",
        "verify mode must be one of row_count, field, jointField or hash (VerifyMode), not rows"]
