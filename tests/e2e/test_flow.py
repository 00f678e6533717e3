"""The flow builder against the demo platform, in both server modes:
reading and writing, the settings and sync types, and a flow saved,
started, watched to running, stopped and deleted."""
import json

import pytest

from server_fixtures import RESULT_PREFIX

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op", "cloud"], indirect=True, scope="module")


@pytest.fixture
def run_flow_script(run_zib, work_dir, home, sandbox_server, write_config):
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=True)
    sandbox_server.clear_requests()
    if sandbox_server.mode == "op":
        text = f"[backend]\nserver = {sandbox_server.server}\naccess_code = {sandbox_server.access_code}\n"
    else:
        text = (f"[backend]\nserver = {sandbox_server.server}\nak = {sandbox_server.access_key}\n"
                f"sk = {sandbox_server.secret_key}\n")
    write_config(home / ".brontel" / "config.ini", text)

    def run(body):
        script = work_dir / "flow.py"
        script.write_text("import json\nfrom brontel import _native\nfrom brontel.lib import *\n"
                          "import brontel.lib as lib\nimport brontel.lib.pipeline as pipeline\n"
                          "_native.set_time_scale(0.02)\nout = {}\n" + body
                          + "\nprint('RESULT ' + json.dumps(out))\n")
        result = run_zib("-f", script)
        assert result.status == 0, result.stdout + result.stderr
        line = next(line for line in result.lines if line.startswith(RESULT_PREFIX))
        return json.loads(line[len(RESULT_PREFIX):]), result

    return run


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


def test_building_flows(run_flow_script):
    out, result = run_flow_script(BUILDING)
    assert out["show"] == ["Flow(f1).read_from(mysql1.users).write_to(pg1.users)", "Flow(empty)",
                           "Flow(f1).read_from(mysql1.users).write_to(pg1.users)"]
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
        ["ValueError", "'mysql1.a.b' is not a connection or connection.table: it has more than one '.'"]]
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
f.stop()
out['stopped'] = f.status()
out['wait'] = [f.wait_status('stop', t=5), f.wait_status(['running'], t=1)]
out['reset'] = f.reset()
copied = f.copy()
out['copy'] = [type(copied).__name__, copied.job is not None, copied.name != f.name]
copied.delete()
f.delete()
out['deleted'] = [f.status(), Flow('never').delete().name]
"""


def test_a_flow_runs_and_stops(run_flow_script, sandbox_server):
    out, _ = run_flow_script(RUNNING)
    assert out["unsaved"] == [True, 0]
    assert out["started"] == [True, 24, "running"]
    assert out["stopped"] in ("stop", "wait_run")
    assert out["wait"][0] is True and out["wait"][1] is False
    assert out["reset"] is True
    assert out["copy"] == ["Pipeline", True, True]
    assert out["deleted"][1] == "never"
