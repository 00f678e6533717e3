"""The object commands in the real interactive shell, against the demo
platform: every command on tasks, connections, APIs and projects, quoted
names, named arguments as numbers, flags and texts, the delete question,
and one line for each mistake of a command line."""
import re

import pytest

from catalog_fixtures import sandbox_config  # noqa: F401
from conftest import TERMINAL_SEQUENCE

pytestmark = [pytest.mark.shell, pytest.mark.sandbox(time_scale=50)]


@pytest.fixture
def zib_env(zib_env):
    return dict(zib_env, BRONTEL_TIME_SCALE="0.02")  # the client's waits follow the sandbox's time


@pytest.fixture
def platform(sandbox_server, sandbox_config):
    sandbox_server.reset(demo=True)
    sandbox_server.clear_faults()
    sandbox_server.clear_requests()
    return sandbox_server


@pytest.fixture
def shell(start_shell, platform):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    yield shell
    assert shell.quit() == 0


def plain(screen):
    return re.sub(TERMINAL_SEQUENCE, "", screen).replace("\r", "")


MARK = 'print("@@" "done")'


def say(shell, line, answer=None):
    """Sends a line (and the answer to the delete question), then returns
    the lines it printed, without colours. The line editor may draw its
    prompt again before a command's output: the end of the output is
    marked by a line sent after it, which runs only when the command is
    done (the delete question is answered first, so that the mark is not
    read as the answer)."""
    shell.send_line(line)
    screen = ""
    if answer is not None:
        screen = shell.expect_exact("(y/[n]): ") + "(y/[n]): "
        shell.send_line(answer)
    shell.send_line(MARK)
    screen += shell.expect_exact("@@done")
    shell.expect_exact(shell.PROMPT)
    # On a busy machine the terminal echoes the mark, typed ahead, before
    # the command's output is over.
    return "\n".join(text for text in plain(screen).replace(MARK, "").split("\n") if "zib> " not in text)


def task_named(platform, name):
    return next((task for task in platform.admin("GET", "/state")["tasks"] if task["name"] == name), None)


def requests_to(platform, method, path):
    return [entry for entry in platform.requests(kind="http") if entry["method"] == method and entry["path"] == path]


def test_commands_on_tasks(shell, platform):
    assert "Flow current status is: stop" in say(shell, "status users_copy")
    assert "Flow current status is: stop" in say(shell, "stats job users_copy")
    say(shell, 'Flow("flow 1").read_from("mysql1.users").write_to("pg1.users_f1").save()')
    say(shell, "start 'flow 1'")
    assert task_named(platform, "flow 1")["status"] in ("scheduled", "wait_run", "running")
    platform.clear_requests()
    say(shell, 'stop "flow 1" t=10')
    [stop] = requests_to(platform, "PUT", "/Task/batchStop")
    assert ["force", "True"] in stop["query"]  # the command stops with force
    assert task_named(platform, "flow 1")["status"] in ("stopping", "stop")

    platform.clear_requests()
    say(shell, "logs users_copy limit=20 tail=TRUE level=WARN")
    [query] = requests_to(platform, "POST", "/MonitoringLogs/query")
    assert query["json"]["pageSize"] == 20 and query["json"]["levels"] == ["WARN"]
    screen = say(shell, "desc job users_copy")
    assert '"name": "users_copy"' in screen and '"databaseType": "PostgreSQL"' in screen
    assert '"email": "user1@example.com"' in say(shell, "preview users_copy")
    assert "Copy task 'users_copy' to 'users_copy - Copy' success" in say(shell, "copy users_copy")
    platform.clear_requests()
    say(shell, "reset users_copy")
    assert len(requests_to(platform, "PATCH", "/Task/batchRenew")) == 1
    say(shell, "monitor orders_to_mongo t=1")


@pytest.mark.parametrize("line, answer, question, deleted", [
    ("delete pipeline users_copy", "n", "Are you sure you want to delete pipeline users_copy (y/[n]): ", False),
    ("delete users_copy", "Y", "Are you sure you want to delete flow users_copy (y/[n]): ", False),
    ("delete job users_copy", "y", "Are you sure you want to delete flow users_copy (y/[n]): ", True),
])
def test_delete_asks_first(shell, platform, line, answer, question, deleted):
    assert question in say(shell, line, answer)
    assert (task_named(platform, "users_copy") is None) is deleted


def test_delete_answered_with_ctrl_d_keeps_the_task(shell, platform):
    shell.send_line("delete users_copy")
    shell.expect_exact("(y/[n]): ")
    shell.child.sendcontrol("d")
    assert "Traceback" not in say(shell, "")
    assert task_named(platform, "users_copy") is not None


@pytest.mark.parametrize("line, output", [
    ("stop 'users_copy", "stop: a single quote does not close; nothing was run"),
    ('logs "users_copy', "logs: a double quote does not close; nothing was run"),
    ("stop", "stop needs an object: stop NAME, or stop TYPE NAME, then name=value arguments"),
    ("logs users_copy bogus=1",
     "logs users_copy: logs() takes no argument bogus; it takes res, limit, level, t, tail"),
    ("start users_copy 1 2 3 4 5 6 7", "start users_copy: start() takes "),
    ("status nosuch", ""),                    # no such object: nothing
    ("status datasource mysql1", ""),         # connections have no statistics
    ("start api users_api", ""),              # nor do APIs
    ("desc", "no desc datasource found"),
])
def test_mistakes_and_what_an_object_lacks_are_one_line_or_nothing(shell, line, output):
    screen = say(shell, line)
    lines = [text.strip() for text in screen.split("\n") if text.strip()]
    if output:
        assert len(lines) == 1 and lines[0].startswith(output), screen
    else:
        assert lines == [], screen
    assert "Traceback" not in screen


def test_commands_on_connections_and_exploring_with_quotes(shell, platform):
    assert "load schema status: finished" in say(shell, "validate datasource mysql1")
    screen = say(shell, "desc datasource mysql1")
    assert '"name": "mysql1"' in screen
    assert "datasource switch to: pg1" in say(shell, "use 'pg1'")
    assert '"id": "integer primary_key unique"' in say(shell, 'desc "users"')
    assert "table users has " in say(shell, "count 'users'")
    assert "use: a single quote does not close; nothing was run" in say(shell, "use 'pg1")
    assert "Are you sure you want to delete datasource oracle1 (y/[n]): " in say(
        shell, "delete datasource oracle1", "y")
    assert not any(c["name"] == "oracle1" for c in platform.admin("GET", "/state")["connections"])


def test_api_commands(shell, platform):
    platform.clear_requests()
    assert say(shell, "publish orders").strip() == ""  # no base path: nothing
    say(shell, "publish emails mysql1.users")
    [created] = requests_to(platform, "POST", "/Modules")
    assert (created["json"]["basePath"], created["json"]["path"], created["json"]["tablename"]) == (
        "emails", "/api/v1/emails", "users")
    assert "no Datasource nodb found in system" in say(shell, "publish bad nodb.users")
    assert "unpublish users_api success" in say(shell, "unpublish users_api")
    assert "unpublish nosuch fail: no API of that name is published" in say(shell, "unpublish nosuch")
    assert "Are you sure you want to delete api orders_api (y/[n]): " in say(shell, "delete api orders_api", "y")
    names = [module["name"] for module in platform.admin("GET", "/state")["modules"]]
    assert "orders_api" not in names and "emails" in names


def test_project_commands(shell, platform, work_dir):
    project = work_dir / "shop"
    screen = say(shell, f"zib -d --init {project}")
    assert project.is_dir() and sorted(p.name for p in project.iterdir()) == ["data_flows.py", "shop.project"], screen
    say(shell, f"zib -d --save {project}")
    screen = say(shell, f"start project {project}")
    assert re.search(r"example_users\s+finished", screen), screen
    assert task_named(platform, "example_orders") is not None
    assert say(shell, "zib -d -h").count("use zib -d") == 5
    screen = say(shell, f"zib -d --frobnicate {project}")
    assert "unknown command: --frobnicate" in screen and screen.count("use zib -d") == 5
