"""The flow builder against the demo platform, in both server modes:
reading and writing, the settings and sync types, and a flow saved,
started, watched to running, stopped and deleted."""
import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op", "cloud"], indirect=True, scope="module")

PREAMBLE = """
from brontel import _native
import brontel.lib as lib
import brontel.lib.pipeline as pipeline
_native.set_time_scale(0.02)
"""


BUILDING = """
f = Flow('f1').read_from('mysql1.users', filter="id > 2 and name = 'x'").write_to('pg1.users')
out['show'] = [f.show(), Flow('empty').show(), repr(f)]
out['graph'] = [len(f.dag.to_dict()['nodes']), len(f.dag.to_dict()['edges']), f.dag.jobType]
source = f.sources[0]
out['source'] = [source.mode, source.setting['conditions'], source.setting['isFilter']]
out['sink'] = [f.target is None, f.sinks[0]['sink'].setting['updateConditionFields'], f.stage.id == f.lines[-1].id]
out['registry'] = 'f1' in pipeline._flows and pipeline._flows['f1'] is not None
out['no conditions'] = [_native.flow._filter_to_conditions('a=1 or b=2'), _native.flow._filter_to_conditions(None),
                        _native.flow._conditions_to_filter(source.setting['conditions'])]
out['variable'] = Flow('fv').read_from(lib.mysql1).dag.jobType
p = Pipeline('p1').read_from('mysql1')
out['pipeline'] = [p.dag.jobType, p.sources[0].mode, p.sync_type()]
p.config({})
out['sync type'] = [p.sync_type(), p.dag.setting['syncType']]
errors = []
for make in (lambda: Flow('e1').read_from('mysql1.users').write_to('pg1'),
             lambda: Pipeline('e2').read_from('mysql1').write_to('pg1.users'),
             lambda: Flow('e3').read_from('mysql1.nosuch'),
             lambda: Flow('e4').read_from('mysql1.a.b')):
    try:
        make()
        errors.append('no error')
    except (SourceNotExistError, SinkTableNumberError, ValueError) as error:
        errors.append([type(error).__name__, str(error)])
out['errors'] = errors
two = Flow('cdc').read_from('mysql1.users').read_from('mysql1.orders')
two.config_cdc_start_time(1700000000000)
points = two.dag.setting['syncPoints']
out['cdc'] = [[point['nodeId'] for point in points] == [s.id for s in two.sources], points[0]['timeZone'],
              points[0]['pointType'], points[0]['dateTime'], two.dag.setting['type']]
out['depend'] = Flow('d').depend('a').depend(['b', 'c']).depends_on
out['config refusal'] = [Flow('c').config(5), Flow('c2').config({'readBatchSize': 5}).dag.setting['readBatchSize']]
try:
    Flow('c3').config({'readBatchSize': 'many'})
except AssertionError as error:
    out['config error'] = str(error)
"""


def test_building_flows(run_demo_script):
    out, result = run_demo_script(BUILDING, PREAMBLE)
    # The chain carries the source's filter, so typing it back reads the same rows.
    chain = "Flow(f1).read_from(mysql1.users, filter=\"id > 2\" and \"name = 'x'\").write_to(pg1.users)"
    assert out["show"] == [chain, "Flow(empty)", chain]
    assert out["graph"] == [2, 1, "sync"]
    assert out["source"][0] == "sync" and out["source"][2] is True
    assert [(c["key"], c["operator"], c["value"]) for c in out["source"][1]] == [("id", 1, "2"), ("name", 5, "'x'")]
    assert out["sink"] == [False, ["id"], True]
    assert out["registry"] is True
    assert out["no conditions"] == [[], None, "\"id > 2\" and \"name = 'x'\""]
    assert out["variable"] == "migrate"
    assert out["pipeline"] == ["migrate", "migrate", "initial_sync"]
    assert out["sync type"] == ["initial_sync+cdc", "migrate"]
    assert out["errors"] == [
        ["SinkTableNumberError", "Sink table number is not correct, please use sink node like this: "
                                 "sink = Sink($Datasource, $table) or write_to(Datasource.table)"],
        ["SinkTableNumberError", "Sink table number is not correct, please use sink node like this: "
                                 "sink = Sink($Datasource) or write_to(Datasource)"],
        ["SourceNotExistError", "Cannot read from the non-existent table mysql1.nosuch"],
        ["InvalidValueError", "'mysql1.a.b' is not a connection or connection.table: it has more than one '.'"]]
    assert out["cdc"] == [True, "+8", "localTZ", 1700000000000, "cdc"]
    assert out["depend"] == ["a", "b", "c"]
    assert out["config refusal"] == [None, 5]
    assert out["config error"] == "type of `readBatchSize` must `<class 'int'>`"
    assert "Flow updated" not in result.stdout  # said only in the shell


RUNNING = """
import time
f = Flow('runner').read_from('mysql1.users').write_to('pg1.users_copy')
out['unsaved'] = [f.status() is f, f.reset()]
started = f.start()
out['started'] = [started is f, len(f.id or ''), f.status()]
out['final'] = f.job.find_final_target() == [f.sinks[0]['sink'].id]
aliased = Flow('aliases').readFrom('mysql1.users').writeTo('pg1.users_a').if_condition('x > 1')
out['aliases'] = [aliased.show(), aliased._if_condition]
f.stop()
out['stopped'] = f.status()
out['wait'] = [f.wait_status('stop', t=5), f.wait_status(['running'], t=1)]
out['reset'] = f.reset()
copied = f.copy()
out['copy'] = [type(copied).__name__, copied.job is not None, copied.name != f.name]
copied.delete()
f.delete()
out['deleted'] = [f.status(), Flow('never').delete().name]
out['after delete'] = [f.save(), f.start()]
"""


def test_a_flow_runs_and_stops(run_demo_script, sandbox_server):
    out, _ = run_demo_script(RUNNING, PREAMBLE)
    assert out["unsaved"] == [True, 0]
    assert out["started"] == [True, 24, "running"]
    assert out["final"] is True
    assert out["aliases"] == ["Flow(aliases).read_from(mysql1.users).write_to(pg1.users_a)", "x > 1"]
    assert out["stopped"] in ("stop", "wait_run")
    assert out["wait"][0] is True and out["wait"][1] is False
    assert out["reset"] is True
    assert out["copy"] == ["Pipeline", True, True]
    assert out["deleted"][1] == "never"
    assert out["after delete"] == [False, False]  # a deleted task is not saved or started as if it were there


MONITORING = """
import time
from brontel.lib.job import Job, JobStats, MilestoneStep
f = Flow('m1').read_from('mysql1.users').write_to('pg1.users_m')
f.full_sync()
f.start()
out['initial'] = f.wait_initial_sync(t=60)
stats = f.metrics()
out['stats'] = [type(stats).__name__, stats.output_insert > 0, stats.snapshot_row_total, stats._filled]
out['wait stats'] = [f.wait_stats({'output_insert': stats.output_insert}, t=5), f.wait_stats({'output_insert': -1}, t=1)]
out['shortcuts'] = [f.stats() is f, f.monitor(t=1) is f, f.full_qps() >= 0, f.cdc_qps() >= 0, f.delay() >= 0,
                    f.has_retry()]
job = f.job
out['logs'] = [type(job.logs(level=['debug', 'error'])).__name__, len(job.logs(limit=5)) <= 5]
out['sub tasks'] = type(job.get_sub_task_ids()).__name__
job.desc()
cdc = Flow('m2').read_from('mysql1.orders').write_to('pg1.orders_m')
cdc.include_cdc()
cdc.start()
cdc.job.wait_milestone_to_step(MilestoneStep.CDC, timeout=60, interval=0.5)
out['milestone'] = cdc.job.get_milestone_step().name
try:
    cdc.job.wait_milestone_to_step(MilestoneStep.SNAPSHOT, timeout=0.5, interval=0.1)
except TimeoutError as error:
    out['milestone timeout'] = str(error)
try:
    out['delay change'] = cdc.job.wait_delay_change(timeout=1, interval=0.2)
except TimeoutError as error:
    out['delay change'] = str(error)
out['waits'] = [cdc.wait_cdc_delay(t=2) in (cdc, False), cdc.wait_delay(delay=10 ** 12, t=5),
                cdc.wait_cdc_0(t=1, threshold=1) in (True, False), cdc.wait_oracle_cdc_started(t=1)]
cdc.check(count=1)
out['jobs'] = [type(job).__name__ for job in Job.list()][:1]
cdc.stop()
try:
    cdc.job.get_milestone_step()
except ValueError as error:
    out['not running'] = str(error)
never = Flow('m3').read_from('mysql1.products').write_to('pg1.products_m')
out['never'] = [never.metrics(), never.replicate_lag(), never.wait_stats({'qps': 1}) is never, never.full_qps()]
never.save()
out['never saved'] = [never.metrics(), never.wait_stats({'qps': 1}, t=1)]
"""


def test_statistics_milestones_and_logs(run_demo_script):
    out, result = run_demo_script(MONITORING, PREAMBLE)
    assert out["initial"] is True
    assert out["stats"][0] == "JobStats" and out["stats"][1] is True and out["stats"][3] is True
    assert out["wait stats"] == [True, False]
    # The sandbox's first write batch of an initial load logs an "[Auto Retry]" warning.
    assert out["shortcuts"] == [True, True, True, True, True, True]
    assert out["logs"] == ["list", True]
    assert out["sub tasks"] == "list"
    assert out["milestone"] == "CDC"
    assert out["milestone timeout"] == "Wait task milestone step timeout, current milestone step: MilestoneStep.CDC"
    assert isinstance(out["delay change"], (int, float)) or out["delay change"].startswith(
        "Wait delay change timeout, current delay: ")
    assert out["waits"][0] is True and out["waits"][1] is True and out["waits"][2] is True
    assert out["waits"][3] is False  # the sandbox's logs have no Oracle log-miner lines
    assert out["jobs"] == ["Job"]
    assert "data check start, total is" in result.stdout
    assert out["not running"].startswith("Task status error: ")
    assert out["never"] == [None, -1, True, 0]
    assert out["never saved"] == [None, False]
    assert '"name": "m1"' in result.stdout and "-" * 120 in result.stdout


SYNC_TO = """
out['before'] = [mysql1.status(), mysql1.stop(), mysql1.copy(), mysql1.start()]
built = mysql1.syncTo(pg1, table=['users'])
out['built'] = [type(built).__name__, built.show(), built.sources[0].table, built.dag.jobType]
out['status'] = mysql1.status() is built
previewed = Flow('pv').read_from('mysql1.users').write_to('pg1.users_pv')
out['preview'] = [previewed.preview() is previewed, previewed.job.id is not None]
"""


def test_a_connection_variable_syncs_to_another_and_a_preview(run_demo_script):
    out, result = run_demo_script(SYNC_TO, PREAMBLE)
    assert out["before"] == ["mysql1.status", "mysql1.stop", "mysql1.copy", "mysql1.start"]
    assert out["built"] == ["Pipeline", "Pipeline(mysql1_sync_to_pg1).read_from(mysql1).write_to(pg1)", ["users"],
                            "migrate"]
    assert out["status"] is True
    assert out["preview"] == [True, True]
    assert "preview view took" in result.stdout and '"email": "user1@example.com"' in result.stdout


SETTINGS = """
import datetime
from brontel.lib.pipeline import is_zibcli, show_pipelines
f = Flow('s1').read_from('mysql1.users').write_to('pg1.users_s1')
f.accurateDelay()
check = f.validateConfig
out['accurate'] = [f.dag.setting['accurate_delay'], check['mode'], check['tasks'][0]['source']['table'],
                   check['tasks'][0]['target']['table'], check['tasks'][0]['source']['sortColumn'],
                   check['timing']['end'] - check['timing']['start'], len(check['tasks'][0]['source']['fields']) > 0]
f.only_cdc()
f.circle_sync()
f.enableShareCdc()
f.skip_error_event_by_limit(5)
out['settings'] = [f.dag.setting['type'], f.dag.setting['doubleActive'], f.dag.setting['shareCdcEnable'],
                   f.dag.setting['skipErrorEvent']['limit'], f.sync_type()]
f.start_at(datetime.datetime(2026, 1, 2, 3, 4, 5))
out['start at'] = [f.dag.setting['syncPoints'][0]['dateTime'] == int(datetime.datetime(2026, 1, 2, 3, 4, 5).timestamp()
                   * 1000), f.dag.setting['syncPoints'][0]['pointType']]
f.full_sync()
g = Flow('s2').read_from('mysql1.users').write_to('pg1.users_s2')
g.include_cdc()
out['types'] = [f.sync_type(), g.sync_type()]
v = MView('v1')
out['mview'] = [v.dag.jobType, v.config({'anything': 1}) is v]
v.mode('sync')
out['mode'] = v.dag.jobType
out['zibcli'] = is_zibcli()
materialized = Flow('mat').read_from('mysql1.users').materialize('users_view')
out['materialize'] = [len(materialized.sinks), materialized.sinks[0]['sink'].tableName if materialized.sinks else None]
show_pipelines(quiet=True)
g.start()
again = Flow('s2')
out['bound'] = [again.id == g.id, again.job is not None, again.job.id == g.job.id]
g.stop()
g.delete()
"""


def test_settings_calls_and_binding_to_a_stored_task(run_demo_script, sandbox_mode):
    out, result = run_demo_script(SETTINGS, PREAMBLE)
    if sandbox_mode == "cloud":  # the hosted service gives each user a default sink
        assert out["materialize"] == [1, "users_view"]
    else:
        assert out["materialize"] == [0, None]
        assert "this server has none: use write_to(connection.table) instead" in result.stdout
    assert out["accurate"] == [True, "cron", "users", "users_s1", "id", 315360000000, True]
    assert out["settings"] == ["cdc", True, True, 5, "cdc"]
    assert out["start at"] == [True, "localTZ"]
    assert out["types"] == ["initial_sync", "initial_sync+cdc"]
    assert out["mview"] == [None, True]
    assert out["mode"] == "sync"
    assert out["zibcli"] is False
    assert out["bound"] == [True, True, True]
