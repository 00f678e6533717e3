"""`logs NAME tail=true` follows a task's log: the lines as they come,
oldest first and each once, until the task stops or the user presses
Ctrl-C, which ends it without a trace."""
import ast
import subprocess
import time

import pytest

from catalog_fixtures import sandbox_config  # noqa: F401
from conftest import ZIB

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

FAST = {"BRONTEL_TIME_SCALE": "0.02"}  # the client's waits at the sandbox's pace


@pytest.fixture
def demo_platform(sandbox_server):
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=True)
    return sandbox_server


def test_following_prints_each_new_line_once_until_the_task_stops(demo_platform, sandbox_config, zib_env, work_dir,
                                                                  run_zib):
    zib_env.update(FAST)
    follower = subprocess.Popen([str(ZIB), "--eval", "logs mysql_to_pg tail=true"], cwd=work_dir, env=zib_env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(2)  # the follower has printed what was there
        assert follower.poll() is None, "it follows while the task runs"
        stopped = run_zib("--eval", "stop mysql_to_pg")
        assert stopped.status == 0, stopped.stderr
        out, err = follower.communicate(timeout=60)
    finally:
        follower.kill()
    assert (follower.returncode, err) == (0, "")
    entries = [ast.literal_eval(line) for line in out.splitlines()]
    messages = [entry["message"] for entry in entries]
    assert len({entry["id"] for entry in entries}) == len(entries), "a line printed twice"
    assert [entry["timestamp"] for entry in entries] == sorted(entry["timestamp"] for entry in entries)
    assert messages[0] == "Task mysql_to_pg scheduled, waiting for an agent"
    assert any(message.startswith("Task mysql_to_pg is stopping") for message in messages)
    assert messages[-1] == "Task mysql_to_pg stopped"


@pytest.mark.shell
def test_ctrl_c_ends_following_without_a_trace(demo_platform, sandbox_config, start_shell):
    shell = start_shell(env=FAST)
    shell.expect_exact(shell.PROMPT)
    shell.send_line("logs mysql_to_pg tail=true")
    shell.expect_visible("waiting for an agent")
    time.sleep(0.5)
    shell.child.sendintr()
    screen = shell.expect_visible("KeyboardInterrupt") + shell.expect_exact(shell.PROMPT)
    assert "Traceback" not in screen and "File " not in screen, screen
    assert shell.quit() == 0
