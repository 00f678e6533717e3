"""Watching a flow on a terminal shows one status line rewritten in place,
ended by a final line; in a pipe the output stays as it was (the status
lines go to the log file only)."""
import re

import pytest

from catalog_fixtures import sandbox_config  # noqa: F401
from conftest import TERMINAL_SEQUENCE

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

FAST = {"BRONTEL_TIME_SCALE": "0.02"}  # the client's waits at the sandbox's pace
STATUS_LINE = r"(\w+): (\w+), qps \S+, read \d+, written \d+, lag \d+ ms(, tables \d+/\d+)?"


@pytest.fixture
def demo_platform(sandbox_server):
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=True)
    return sandbox_server


def drawn_lines(output):
    """The status lines each carriage return drew, and the lines that stayed on the screen."""
    plain = re.sub(TERMINAL_SEQUENCE, "", output).replace("\r\n", "\n")
    drawn = [part.rstrip() for line in plain.split("\n") for part in line.split("\r") if part.strip()]
    stayed = [line.split("\r")[-1].rstrip() for line in plain.split("\n") if line.strip()]
    return drawn, stayed


@pytest.mark.shell
@pytest.mark.parametrize("line, name", [
    ("monitor mysql_to_pg t=4", "mysql_to_pg"),
    ("Flow('live').read_from('mysql1.users').write_to('pg1.users_live').start().wait_initial_sync(t=60)", "live"),
])
def test_watching_on_a_terminal_rewrites_one_line_and_leaves_the_last(demo_platform, sandbox_config, start_shell,
                                                                     line, name):
    shell = start_shell(env=FAST)
    shell.expect_exact(shell.PROMPT)
    shell.send_line(line)
    shell.expect_exact(shell.ACCEPTED)
    drawn, stayed = drawn_lines(shell.expect_exact(shell.PROMPT))
    statuses = [line for line in drawn if re.fullmatch(STATUS_LINE, line)]
    assert len(statuses) >= 2, drawn
    assert {re.fullmatch(STATUS_LINE, line).group(1) for line in statuses} == {name}
    # Rewritten in place: one status line stays, the last one drawn.
    assert [line for line in stayed if re.fullmatch(STATUS_LINE, line)] == [statuses[-1]], stayed
    if name == "live":
        assert re.search(r", tables (\d+)/\1$", statuses[-1]), statuses[-1]
    assert shell.quit() == 0


def test_watching_in_a_pipe_prints_what_it_did(demo_platform, sandbox_config, zib_env, run_zib):
    zib_env.update(FAST)
    result = run_zib("--eval", "monitor mysql_to_pg t=3", "--eval", "print('@done')")
    assert (result.status, result.stdout, result.stderr) == (0, "@done\n", "")


@pytest.mark.shell
def test_ctrl_c_leaves_the_last_status_line_and_no_trace(demo_platform, sandbox_config, start_shell):
    shell = start_shell(env=FAST)
    shell.expect_exact(shell.PROMPT)
    shell.send_line("monitor mysql_to_pg t=600")
    shell.expect_exact(shell.ACCEPTED)
    shell.expect(r"mysql_to_pg: \w+, qps")
    shown = shell.child.after
    shell.child.sendintr()
    screen = shown + shell.expect_exact(shell.PROMPT)
    assert "Traceback" not in screen and "File " not in screen, screen
    _, stayed = drawn_lines(screen)
    assert re.fullmatch(STATUS_LINE, stayed[-2]) and stayed[-1] == "KeyboardInterrupt", stayed
    assert shell.quit() == 0
