"""The job handle against the sandbox, in both server modes: the task
document as the server receives it, start, stop, reset, copy, rename,
delete, and a second save that sends the current graph."""
import re

import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op", "cloud"], indirect=True, scope="module")

PREAMBLE = """
from brontel import _native
from brontel.lib.job import Job, JobStatus, JobType, MilestoneStep
from brontel.lib.pipeline import Dag
from brontel.lib.rules import ConfigCheck, MIGRATE
_native.set_time_scale(0.02)
"""


LIFECYCLE = """
import time
source, sink = Source('mysql1', 'users'), Sink('pg1', 'users')
dag = Dag('j1')
dag.add_edge(source, sink)
dag.config(ConfigCheck({}, MIGRATE).checked_config)
job = Job(name='j1', dag=dag)
job.config({'status': 'edit', 'desc': 'first'})
out['new'] = [job.id, job.name]
out['saved'] = job.save()
out['bound'] = [len(job.id), job.job['name'], job.status()]
extra = Sink('pg1', 'orders')
dag.add_edge(source, extra)
out['saved again'] = job.save()
out['started'] = job.start(quiet=False)
for _ in range(200):
    if job.status() == 'running':
        break
    time.sleep(0.05)
out['running'] = job.status()
out['start again'] = job.start(quiet=False)
out['refusals'] = [job.reset(quiet=True), job.delete(quiet=True)]
out['stopped'] = job.stop(quiet=False)
out['after stop'] = job.status()
out['reset'] = job.reset(quiet=False)
copy = job.copy()
out['copy'] = [type(copy).__name__, copy.name, Job(name=copy.name).id == copy.id, copy.id != job.id]
copy.rename('j1 renamed')
out['renamed'] = Job(id=copy.id).status(quiet=True) is not None
out['deleted'] = [copy.delete(quiet=False), job.delete(quiet=False)]
out['unknown'] = [Job(id='f' * 24).name, Job(id='f' * 24).job]
out['steps'] = [MilestoneStep.value_of('CDC').name, MilestoneStep.value_of(None).name]
try:
    MilestoneStep.value_of('LATER')
except ValueError as error:
    out['step error'] = str(error)
try:
    job.rename(None)
except ValueError as error:
    out['rename error'] = str(error)
out['vocabulary'] = [JobType.migrate, JobStatus.wait_run]
"""


def test_job_lifecycle(run_demo_script, sandbox_server):
    out, result = run_demo_script(LIFECYCLE, PREAMBLE)
    assert out["new"] == [None, "j1"]
    assert out["saved"] is True and out["saved again"] is True
    assert out["bound"][0] == 24 and out["bound"][1] == "j1"
    assert out["started"] is True and out["running"] == "running"
    assert out["start again"] is True
    assert out["refusals"] == [False, None]
    assert out["stopped"] is True and out["after stop"] in ("stop", "wait_run", "error")
    assert out["reset"] is True
    assert out["copy"][0] == "Job" and out["copy"][2:] == [True, True]
    assert out["renamed"] is True
    assert out["deleted"] == [True, True]
    assert out["unknown"] == [None, {}]
    assert out["steps"] == ["CDC", "NONE"]
    assert out["step error"] == "Milestone step LATER not found"
    assert out["rename error"] == "The new name cannot be empty"
    assert out["vocabulary"] == ["migrate", "wait_run"]
    screen = re.sub(r"\x1b\[[0-9;]*m", "", result.stdout)
    for line in ("Task start succeed", "status is running, need not start", "Task stopped successfully",
                 "Task reset success", "Task deleted successfully"):
        assert line in screen, line

    task_requests = [entry for entry in sandbox_server.requests(kind="http")
                     if entry["method"] in ("POST", "PATCH") and (entry["path"] == "/Task"
                                                                  or entry["path"].startswith("/Task/confirm/"))]
    kinds = [(entry["method"], "confirm" if "/confirm/" in entry["path"] else "") for entry in task_requests]
    assert kinds[:3] == [("POST", ""), ("PATCH", ""), ("PATCH", "confirm")], [e["path"] for e in task_requests]
    created, update, confirm = (entry["json"] for entry in task_requests[:3])
    assert created["status"] == "edit" and created["syncType"] == "migrate" and created["desc"] == "first"
    assert list(created)[:6] == ["editVersion", "syncType", "name", "status", "dag", "user_id"]
    assert set(update) == {"dag", "editVersion", "id"}
    for key in ("dag", "edges", "nodes", "id", "desc"):
        assert key in confirm, key
    assert all("previewQualifiedName" not in node and "previewZibTable" not in node
               for document in (created, confirm) for node in document["dag"]["nodes"])
    # The second save's confirm carries the graph as it is now: three nodes.
    second_confirm = [entry["json"] for entry in task_requests if "/confirm/" in entry["path"]][1]
    assert len(second_confirm["dag"]["nodes"]) == 3 and len(second_confirm["nodes"]) == 3
    assert second_confirm["name"] == "j1"


DOCUMENT = """
flow = Flow('doc1').read_from('mysql1.users').write_to('pg1.users_doc')
flow.save()
out['dag'] = flow.dag.to_dict()
out['settings'] = flow.dag.setting
out['id'] = flow.id
out['user'] = [system_server_conf.user_id, system_server_conf.username]
"""


def test_the_task_document_as_the_server_receives_it(run_demo_script, sandbox_server):
    out, _ = run_demo_script(DOCUMENT, PREAMBLE)
    user_id, username = out["user"]
    for node in out["dag"]["nodes"]:
        node.pop("previewQualifiedName", None)
        node.pop("previewZibTable", None)
    fields = {"syncType": "sync", "name": "doc1", "status": "edit", "dag": out["dag"], "user_id": user_id,
              "customId": user_id, "createUser": username, "syncPoints": [], "dynamicAdjustMemoryUsage": True,
              "crontabExpressionFlag": False}
    # The job takes the graph's settings before they are validated: the
    # create carries the initial ones, the confirm the validated envelope.
    initial_settings = {"skipErrorEvent": out["settings"]["skipErrorEvent"]}
    expected_create = {**fields, **initial_settings}
    logged = [entry for entry in sandbox_server.requests(kind="http") if entry["method"] in ("POST", "PATCH")
              and (entry["path"] == "/Task" or entry["path"].startswith("/Task/confirm/"))]
    created, update, confirm = (entry["json"] for entry in logged[-3:])
    assert isinstance(created.pop("editVersion"), int)
    assert list(created) == list(expected_create)
    for key, value in expected_create.items():
        assert created[key] == value, key
    assert update["id"] == out["id"] and update["dag"] == {"nodes": out["dag"]["nodes"], "edges": out["dag"]["edges"]}
    assert isinstance(confirm.pop("editVersion"), int)
    expected_confirm = dict(expected_create)
    expected_confirm["id"] = out["id"]
    expected_confirm.update({"edges": out["dag"]["edges"], "nodes": out["dag"]["nodes"]})
    expected_confirm.update(out["settings"])
    assert list(confirm) == list(expected_confirm)
    for key, value in expected_confirm.items():
        assert confirm[key] == value, key
    assert confirm["type"] == "initial_sync+cdc" and confirm["syncType"] == "sync"


FILE_SOURCE = """
flow = Flow('csv_flow').read_from('csv1.products').write_to('pg1.csv_copy')
flow.save()
out['schema'] = [node.get('schema') for node in flow.job.job['dag']['nodes']]
out['source'] = flow.sources[0].id
"""


def test_a_file_source_has_its_schema_discovered_on_save(run_demo_script, sandbox_server):
    out, _ = run_demo_script(FILE_SOURCE, PREAMBLE)
    schema = out["schema"][0]
    assert schema and set(schema[0]) == {"indicesUnique", "isPrimaryKey", "label", "zibType", "type", "value"}
    assert out["schema"][1] is None
    logged = sandbox_server.requests(kind="http")
    deduction = [entry["json"] for entry in logged if entry["path"] == "/proxy/call"
                 and entry["json"].get("className") == "DiscoverSchemaService"]
    assert deduction and deduction[0]["nodeId"] == out["source"]
    assert deduction[0]["args"][1]["nodeId"] == out["source"]
    renamed = [entry["json"] for entry in logged if entry["method"] == "PATCH" and entry["path"] == "/Task"
               and any(node.get("tableName") == "orvane" for node in entry["json"]["dag"]["nodes"])]
    assert len(renamed) == 1  # the first round's schema page answers: one round


RELATIONS = """
flow = Flow('hb').read_from('pg1.users').write_to('mysql1.users_hb')
flow.include_cdc()
flow.start()
flow.job.wait_milestone_to_step(MilestoneStep.CDC, timeout=60, interval=0.5)
job = flow.job
out['relations'] = [sorted({r['type'] for r in job.relations()}), job.heartbeat_id() is not None]
job.wait_heartbeat_to_status('running', timeout=5, interval=0.5)
try:
    job.wait_heartbeat_to_status('stop', timeout=0.2, interval=0.1)
except TimeoutError as error:
    out['heartbeat timeout'] = str(error)
lonely = Job(name='never_saved', dag=Dag('never'))
out['lonely'] = [lonely.relations(), lonely.heartbeat_id()]
try:
    lonely.wait_heartbeat_to_status()
except ValueError as error:
    out['no heartbeat'] = str(error)
flow.stop()
"""


def test_relations_and_the_heartbeat_wait(run_demo_script):
    out, _ = run_demo_script(RELATIONS, PREAMBLE)
    assert "connHeartbeat" in out["relations"][0] and out["relations"][1] is True
    assert out["heartbeat timeout"] == "Wait heartbeat task status timeout, current status: running"
    assert out["lonely"] == [False, None]
    assert out["no heartbeat"] == "Heartbeat task id is None"


REFUSED_START = """
flow = Flow('refused').read_from('mysql1.users').write_to('pg1.users_refused')
out['start'] = flow.start()
out['job'] = [flow.job.start(quiet=False), flow.job.status()]
"""


def test_a_refused_start_says_so_and_prints_the_task_logs(run_demo_script, sandbox_server):
    sandbox_server.add_fault("http_500", "/Task/batchStart", times=2)
    out, result = run_demo_script(REFUSED_START, PREAMBLE)
    assert out["start"] is False
    assert out["job"][0] is False and out["job"][1] not in ("running", "scheduled", "wait_run")
    assert "Task start failed" in result.stdout
    assert "\\n[" in "\\n" + result.stdout  # the task's recent log entries, as a list
