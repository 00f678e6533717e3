"""Projects against the demo platform: flow files found in scan mode, flows
started in dependency order and by their conditions, the run's end and
summary, `zib -d` and the shell's `zib` command, and Ctrl-C during a run."""
import re
import signal
import subprocess
import time

import pytest

from catalog_fixtures import sandbox_config  # noqa: F401
from conftest import ZIB

pytestmark = pytest.mark.sandbox(time_scale=50)

CLIENT_TIME_SCALE = "0.02"  # the client's waits follow the sandbox's time
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


@pytest.fixture
def zib_env(zib_env):
    return dict(zib_env, BRONTEL_TIME_SCALE=CLIENT_TIME_SCALE)


@pytest.fixture
def platform(sandbox_server, sandbox_config):
    """A fresh demo platform for each test."""
    sandbox_server.reset(demo=True)
    sandbox_server.clear_faults()
    sandbox_server.clear_requests()
    return sandbox_server


def flow_line(name, table=None, kind="full_sync"):
    """A flow of the users table into a table of its own."""
    return f'{name} = Flow("{name}").read_from("mysql1.users").write_to("pg1.{table or name}").{kind}()\n'


def project_file(name, flows, exclude=()):
    """flows: [(name, [dependencies], condition or None)]"""
    text = f"project:\n  name: {name}\n  description: ''\n  cron: ''\nflows:\n"
    for flow, depends_on, condition in flows:
        text += f"- name: {flow}\n  depends_on: [{', '.join(depends_on)}]\n"
        if condition:
            text += f"  if: {condition}\n"
    return text + "config:\n  exclude: [" + ", ".join(exclude) + "]\n"


@pytest.fixture
def make_project(work_dir):
    def make(flows, flow_text=None, name="shop"):
        directory = work_dir / name
        directory.mkdir()
        (directory / "flows.py").write_text(
            "from brontel.lib import Flow\n" + (flow_text or "".join(flow_line(f) for f, _, _ in flows)))
        (directory / f"{name}.project").write_text(project_file(name, flows))
        return directory

    return make


def plain(result):
    return [ANSI.sub("", line).rstrip() for line in (result.stdout + result.stderr).splitlines()]


def position(lines, text):
    """The index of the first line that holds `text`."""
    return next(i for i, line in enumerate(lines) if text in line)


def summary(lines):
    """{flow: what the run's summary says of it}"""
    marker = max(i for i, line in enumerate(lines) if re.match(r"Project \S+ finished", line.strip()))
    rows = {}
    for line in lines[marker + 1:]:
        match = re.match(r"\s+(\S+)\s{2,}(.+)$", line)
        if match:
            rows[match.group(1)] = match.group(2).strip()
    return rows


def test_flows_start_after_the_events_they_depend_on(platform, make_project, run_zib):
    directory = make_project([("a", [], None), ("b", [], None), ("c", ["a.end", "b.end"], None)])
    result = run_zib("-d", directory)
    lines = plain(result)
    assert result.status == 0, lines
    # an event is sent before its flow's line says so; c's own run comes after its schema load
    assert position(lines, "Running flow c") > max(position(lines, "Flow a finished"),
                                                     position(lines, "Flow b finished"))
    assert position(lines, "Submitting flow b") < position(lines, "Flow a finished")
    assert summary(lines) == {"a": "finished", "b": "finished", "c": "finished"}
    assert any(re.search(r"3 of 3 flows done, 0 running, 0 waiting", line) for line in lines)


def test_parallelism_one_runs_flows_one_after_the_other(platform, make_project, run_zib, work_dir):
    directory = make_project([("a", [], None), ("b", [], None)])
    script = work_dir / "run.py"
    script.write_text("from brontel.lib.project import Project\n"
                      f"print('RESULT', Project({str(directory)!r}, parallelism=1).start())\n")
    lines = plain(run_zib("-f", script))
    assert "RESULT True" in lines
    assert position(lines, "Loading schema for flow b") > position(lines, "Flow a finished")


def test_a_condition_with_or_starts_on_either_event(platform, make_project, run_zib):
    platform.set_task_behaviour("b", "error", after_seconds=1)
    # a never reaches a change stream, so only b's error can start d; its dependency, which
    # never occurs, is not looked at
    directory = make_project([("a", [], None), ("b", [], None), ("d", ["a.cdc.end"], "a.cdc.start || b.error")])
    result = run_zib("-d", directory)
    lines = plain(result)
    assert position(lines, "Submitting flow d") > position(lines, "Running flow b")
    assert summary(lines) == {"a": "finished", "b": "error", "d": "finished"}
    assert result.status == 1


def test_a_cdc_flow_releases_what_waits_for_its_change_stream(platform, make_project, run_zib):
    flows = [("live", [], None), ("after", ["live.cdc.start"], None)]
    text = flow_line("live", kind="include_cdc") + flow_line("after")
    result = run_zib("-d", make_project(flows, text))
    lines = plain(result)
    assert result.status == 0, lines
    assert position(lines, "Running flow live") < position(lines, "Submitting flow after")
    assert summary(lines) == {"live": "cdc started", "after": "finished"}


def test_a_flow_stuck_in_edit_is_given_up(platform, make_project, run_zib):
    platform.set_task_behaviour("stuck", "edit")
    result = run_zib("-d", make_project([("stuck", [], None), ("next", ["stuck.end"], None)]))
    lines = plain(result)
    assert any("Flow stuck start timeout or config error, please check" in line for line in lines)
    rows = summary(lines)
    assert rows["stuck"].startswith("given up")
    assert rows["next"].startswith("never started")
    assert result.status == 1


def test_a_failing_flow_ends_the_run_and_names_what_waited_for_it(platform, make_project, run_zib):
    platform.set_task_behaviour("bad", "error", after_seconds=1)
    flows = [("bad", [], None), ("good", [], None), ("later", ["bad.end", "good.end"], None),
             ("cond", [], "bad.cdc.start && good.end")]
    result = run_zib("-d", make_project(flows))
    lines = plain(result)
    assert result.status == 1
    never = next(line for line in lines if "Flows that can never start:" in line)
    assert "later: waits for bad.end (bad ended in error)" in never
    assert "cond: its condition bad.cdc.start && good.end can no longer become true" in never
    rows = summary(lines)
    assert rows["bad"] == "error" and rows["good"] == "finished"
    assert rows["later"].startswith("never started")


@pytest.mark.parametrize("flows", [
    [("a", ["b.end"], None), ("b", ["a.end"], None)],
    [("a", [], None), ("b", ["missing.end"], None)],
], ids=["cycle", "missing dependency"])
def test_an_invalid_dependency_graph_is_refused_before_anything_starts(platform, make_project, run_zib, flows):
    result = run_zib("-d", make_project(flows, "".join(flow_line(f) for f in ("a", "b"))))
    lines = plain(result)
    assert "DAG is invalid, please check the depended flows" in lines
    assert not any("Submitting flow" in line for line in lines)
    assert not [r for r in platform.requests() if r["method"] != "GET" and "/Task" in r["path"]]
    assert result.status == 1


def test_a_condition_that_does_not_parse_is_reported_at_load(platform, make_project, run_zib):
    result = run_zib("-d", make_project([("a", [], None), ("b", [], "a.end &&")]))
    lines = plain(result)
    assert position(lines, "Flow b will not start: its condition a.end && does not parse") < \
        position(lines, "Running project")
    rows = summary(lines)
    assert rows["a"] == "finished" and rows["b"].startswith("never started: its condition does not parse")
    assert result.status == 1


def test_init_then_run_the_template(platform, run_zib, work_dir):
    directory = work_dir / "fresh"
    assert run_zib("-d", "--init", directory).status == 0
    assert sorted(p.name for p in directory.iterdir()) == ["data_flows.py", "fresh.project"]
    result = run_zib("-d", directory)
    lines = plain(result)
    assert result.status == 0, lines
    assert summary(lines) == {"example_users": "finished", "example_orders": "finished"}
    # init keeps what is there
    (directory / "data_flows.py").write_text("# mine\n")
    run_zib("-d", "--init", directory)
    assert (directory / "data_flows.py").read_text() == "# mine\n"


PROJECT_FILE_SCRIPT = """
import os
from brontel.lib.project import Project, ProjectError, ProjectInterface
out = {}
def error(call):
    try:
        call()
    except ProjectError as e:
        return str(e)
out['errors'] = [error(lambda: Project('')), error(lambda: Project('', name='x')),
                 error(lambda: Project('DIR/nowhere/bad.project'))]
p = Project('DIR/shop/')
out['name'], out['file'] = p.name, p.project_file
out['flows'] = [f.name for f in p.flows]
out['conditions'], out['dependencies'] = p.conditions, p.dependencies
out['valid'] = p.check_dag_valid()
before = open(p.project_file).read()
os.utime(p.project_file, (0, 0))
p.save()
out['unchanged'] = os.stat(p.project_file).st_mtime == 0 and open(p.project_file).read() == before
out['add'] = [p.add_flow(p.flows[0]), p.add_flow(p.scan(quiet=True)[0], 'x'), p.add_flow('nosuchflow')]
try:
    p.add_flow(42)
except TypeError as e:
    out['add_type'] = str(e)
crons = ['0 0 1,15 * * *', '*/5 * * * * *', '0 0 * * *', '1-5 0 0 * * *']
out['crons'] = []
for cron in crons:
    p.setSchedule(cron)
    out['crons'].append(error(p.checkCronValid))
p.setSchedule('')
out['dict'] = p.to_dict()
out['instance'] = isinstance(p, ProjectInterface)
"""


def test_project_file_loading_saving_and_checks(platform, run_zib, work_dir):
    directory = work_dir / "shop"
    directory.mkdir()
    (directory / "flows.py").write_text("from brontel.lib import Flow\n" + flow_line("a") + flow_line("b")
                                        + "print('saved', a.save(), 'started', b.start())\n")
    (directory / "skipped.py").write_text("raise SystemExit('excluded files are not run')\n")
    (directory / "shop.project").write_text(
        "project:\n  name: shop\n  description: d\n  cron: ''\nflows:\n- name: a\n  depends_on: []\n"
        "- name: b\n  depends_on:\n  - a.end\n  if: !a.error\nconfig:\n  exclude:\n  - skipped.py\n")
    script = work_dir / "files.py"
    script.write_text("import json\n" + PROJECT_FILE_SCRIPT.replace("DIR", str(work_dir))
                      + "print('RESULT ' + json.dumps(out))\n")
    result = run_zib("-f", script)
    import json
    line = next(line for line in result.stdout.splitlines() if line.startswith("RESULT "))
    out = json.loads(line[len("RESULT "):])
    # a project file that does not exist yet is no error
    assert out["errors"] == ["Project name and path cannot be empty", "Project path cannot be empty", None]
    assert (out["name"], out["file"]) == ("shop", f"{work_dir}/shop/shop.project")
    assert out["flows"] == ["a", "b"] and out["valid"]
    assert out["conditions"] == {"b": "!a.error"} and out["dependencies"] == {"b": ["a.end"]}
    assert out["unchanged"]
    assert out["add"] == [False, False, False]
    assert out["add_type"] == "Invalid flow type: <class 'int'>"
    assert out["crons"] == [None, "Cron expression is invalid", "Cron expression is invalid", None]
    assert out["dict"]["flows"][1] == {"name": "b", "depends_on": ["a.end"], "if": "!a.error"}
    assert out["instance"]
    assert "if: !a.error" in (directory / "shop.project").read_text()
    # save() and start() in a flow file reach nothing in scan mode
    assert "saved None started None" in result.stdout
    assert not [r for r in platform.requests() if r["method"] != "GET" and "/Task" in r["path"]]


def test_project_help_and_unknown_operations(run_zib, configured):
    result = run_zib("-d", "-h")
    assert result.stdout.splitlines()[1:4] == ["Project Operations Help:", "------------------------",
                                               "Usage: zib -d [DIRECTORY] [OPTIONS]"]
    # a place without a project is the user's mistake: one line, no trace
    missing = run_zib("-d", "/nonexistent/place")
    assert missing.status == 1
    assert plain(missing) == ["Error in project operation: Project directory /nonexistent/place does not exist"]
    empty = run_zib("-d", configured.parent)
    assert empty.status == 1
    assert any("has no flows" in line for line in plain(empty))


def test_ctrl_c_stops_a_run_at_once(platform, make_project, zib_env, work_dir):
    platform.set_task_behaviour("stuck", "edit")
    directory = make_project([("stuck", [], None)])
    env = dict(zib_env, BRONTEL_TIME_SCALE="1")  # the stuck flow would be watched for a minute
    process = subprocess.Popen([str(ZIB), "-d", str(directory)], cwd=work_dir, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while not [r for r in platform.requests() if r["path"].endswith("/Task/batchStart")] \
            and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=10)
    assert time.monotonic() - sent < 1.5
    assert process.returncode == 130
    assert "Traceback" not in stdout + stderr
    assert "Project operation interrupted" in stderr


@pytest.mark.shell
def test_the_shell_zib_command(platform, make_project, start_shell, sandbox_config, work_dir):
    platform.set_task_behaviour("stuck", "edit")
    directory = make_project([("stuck", [], None)])
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.send_line("zib -d -h")
    shell.expect_visible("use zib -d --delete $path to delete project")
    shell.expect_exact(shell.PROMPT)
    shell.send_line(f"zib -d --frobnicate {directory}")
    shell.expect_visible("unknown command: --frobnicate")
    shell.expect_visible("use zib -d --init $path to init project")
    shell.expect_exact(shell.PROMPT)
    script = work_dir / "hello.py"
    script.write_text("print('hello', 6 * 7)\nleft_behind = 1\n")
    shell.send_line(f"zib -f {script}")
    shell.expect_visible("hello 42")
    shell.expect_exact(shell.PROMPT)
    shell.send_line(f"zib -d {directory}")
    shell.expect_visible("Running flow stuck")
    shell.child.sendintr()
    screen = shell.expect_exact(shell.PROMPT)
    assert "Traceback" not in screen
    shell.send_line("print('left_behind' in globals())")
    shell.expect_visible("False")
    assert shell.quit() == 0


def test_a_refused_access_code_on_a_worker_ends_the_program_from_the_main_thread(platform, make_project, run_zib):
    platform.set_task_behaviour("slow", "edit")
    platform.add_fault("http_500", "/Task/*", method="GET", status=401, code="AccessCode.No.User")
    result = run_zib("-d", make_project([("slow", [], None), ("other", ["slow.end"], None)]), timeout=30)
    lines = plain(result)
    assert result.status == 1
    assert lines.count("Access code not found. Please verify your access code in the configuration file.") == 1
    assert "Traceback" not in result.stdout + result.stderr
    assert not any("finished" in line and "Project" in line for line in lines)


SHARED_PROJECT = """
import threading
from brontel.lib import Flow
from brontel.lib.project import Project
project = Project(DIRECTORY)
result, seen = [], []
runner = threading.Thread(target=lambda: result.append(project.start()))
runner.start()
while not seen or runner.is_alive():
    seen.append(len(project.flows))
    project.to_dict()
    if len(seen) == 3:
        seen.append(project.add_flow(Flow("added").read_from("mysql1.users").write_to("pg1.added")))
    runner.join(0.01)
print("RESULT", result, seen[3], len(project.flows))
"""


def test_a_project_shared_by_threads_runs_the_flows_it_had_when_started(platform, make_project, run_zib, work_dir):
    directory = make_project([("a", [], None), ("b", ["a.end"], None)])
    script = work_dir / "shared.py"
    script.write_text(SHARED_PROJECT.replace("DIRECTORY", repr(str(directory))))
    result = run_zib("-f", script)
    lines = plain(result)
    assert "RESULT [True] True 3" in lines, lines
    assert summary(lines) == {"a": "finished", "b": "finished"}
