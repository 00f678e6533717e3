"""The shell's history file keeps the typed lines across sessions, but not
the lines that give a password, a key or a code a value."""
import sqlite3

import pytest

pytestmark = pytest.mark.shell


# Typed in this order; a secret line names the value that must not reach the file.
SECRET, ORDINARY = "secret", "ordinary"
TYPED = [
    ('sk = "sk-value-1"', SECRET),
    ("task = 1", ORDINARY),
    ('ak = "ak-1"; sk = "sk-value-2"', SECRET),
    ("desk = 2", ORDINARY),
    ('p = dict(password="pw-value-3")', SECRET),
    ('print("skip")', ORDINARY),
    ('q = dict(passwd="pw-value-4", pwd="pw-value-5")', SECRET),
    ("tokens = [task, desk]", ORDINARY),
    ('cfg = {"secret_key": "key-value-6"}', SECRET),
    ("password_length = 8", ORDINARY),
    ('access_code = "code-value-7"', SECRET),
    ('risk = "sk"', ORDINARY),
    ('token = "token-value-8"', SECRET),
    ("len(sk)", ORDINARY),
    ('userPassword = "pw-value-9"', SECRET),
    ('0 and login_with_ak_sk("ak-2", "sk-value-10")', SECRET),
    ('0 and login_with_access_code("code-value-11")', SECRET),
    ('ds = DataSource("mysql", "m1").host("h").password("pw-value-12")', SECRET),
    ("last_ordinary = task + desk", ORDINARY),
    ('SECRET_KEY = "key-value-13"', SECRET),
]
SECRET_VALUES = ["sk-value-", "pw-value-", "key-value-", "code-value-", "token-value-"]


def history_file(own_launcher):
    return own_launcher.parent / ".cli" / "profile_default" / "history.sqlite"


def stored_lines(path):
    with sqlite3.connect(path) as db:
        return db.execute("select source, source_raw from history").fetchall()


def run_lines(shell, lines):
    """Types each line and returns what the shell shows up to the next prompt."""
    screens = []
    for line in lines:
        shell.send_line(line)
        shell.expect_exact(shell.ACCEPTED)
        screens.append(shell.visible_lines(shell.expect_exact(shell.PROMPT)))
    return screens


def test_secret_lines_stay_out_of_the_history_file(start_shell, configured, own_launcher):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    screens = run_lines(shell, [line for line, _ in TYPED])
    assert not [screen for screen in screens if any("Traceback" in text for text in screen)], screens
    # The running session still has the secret lines in memory.
    assert run_lines(shell, ["print(_ih[-2])"]) == [[TYPED[-1][0]]]
    assert shell.quit() == 0

    stored = stored_lines(history_file(own_launcher))
    ordinary = [line for line, kind in TYPED if kind == ORDINARY]
    assert [raw for _, raw in stored if raw in ordinary] == ordinary
    for line, kind in TYPED:
        if kind == SECRET:
            assert all(line not in source and line not in raw for source, raw in stored), line
    content = history_file(own_launcher).read_bytes()
    assert [value for value in SECRET_VALUES if value.encode() in content] == []


def test_next_session_recalls_ordinary_lines_only(start_shell, configured):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run_lines(shell, [line for line, _ in TYPED])
    assert shell.quit() == 0

    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    # The last line of the previous session was a secret one: up-arrow skips it.
    shell.child.send("\x1b[A")
    shell.expect_visible("last_ordinary = task + desk")
    shell.child.send("\r")
    shell.expect_exact(shell.ACCEPTED)
    shell.expect_exact(shell.PROMPT)
    shown = " ".join(run_lines(shell, ["%history -g"])[0])
    assert [line for line, kind in TYPED if kind == ORDINARY and line not in shown] == []
    assert [value for value in SECRET_VALUES if value in shown] == []
    assert shell.quit() == 0
