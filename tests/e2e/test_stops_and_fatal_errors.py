"""Ctrl-C stops waits on every thread; the console is shared by threads
without stalls; a fatal error is shown once by the launcher and ends the
program, whichever thread met it."""
import os
import signal
import subprocess
import time

import pytest

from server_fixtures import (access_server, clean_server, config_text, reported, run_server_script,  # noqa: F401
                             server_config)
from conftest import ZIB

# Generous: the program honours a stop within a tenth of a second.
STOP_HONOURED = 1.0


def test_ctrl_c_ends_a_request_on_a_worker_thread(clean_server, run_server_script):
    if clean_server.mode != "op":
        pytest.skip("one mode suffices")
    clean_server.add_fault("delay", path="/logcollector", seconds=20, times=1)
    result = run_server_script(
        "import os, signal, threading, time\n"
        "outcome = {}\n"
        "def work():\n"
        "    try:\n"
        "        req.get('/logcollector')\n"
        "        outcome['result'] = 'answered'\n"
        "    except BaseException as error:\n"
        "        outcome['result'] = type(error).__name__\n"
        "    outcome['ended'] = time.monotonic()\n"
        "worker = threading.Thread(target=work)\n"
        "worker.start()\n"
        "time.sleep(0.5)\n"
        "sent = time.monotonic()\n"
        "try:\n"
        "    os.kill(os.getpid(), signal.SIGINT)\n"
        "    while worker.is_alive():\n"
        "        time.sleep(0.02)\n"
        "    main = 'not interrupted'\n"
        "except KeyboardInterrupt:\n"
        "    main = 'KeyboardInterrupt'\n"
        "worker.join()\n"
        "report([main, outcome['result'], outcome['ended'] - sent, req.get('/agent/agentCount').status_code])\n",
        timeout=60)
    assert result.status == 0, result.stdout + result.stderr
    main, worker, seconds, next_status = reported(result)[0]
    assert (main, worker, next_status) == ("KeyboardInterrupt", "KeyboardInterrupt", 200)
    assert seconds < STOP_HONOURED


def test_a_thread_logging_while_the_main_thread_prints_help(run_script):
    # The help table is printed by a call that held the interpreter's lock
    # while it waited for the console; the logging thread held the console
    # while it waited for the interpreter: each collision stalled 10 s.
    result = run_script(
        "import threading\n"
        "from brontel.lib import logger\n"
        "from brontel.lib.help_decorator import show_help\n"
        "def log_lines():\n"
        "    for i in range(300):\n"
        "        logger.info('line {}', i, wrap=False)\n"
        "worker = threading.Thread(target=log_lines)\n"
        "worker.start()\n"
        "for _ in range(40):\n"
        "    show_help('Connection')\n"
        "worker.join()\n"
        "print('done')\n",
        timeout=9)
    assert result.status == 0, result.stderr
    pieces = result.stdout.replace("\n", "\r").split("\r")
    logged = [piece.rstrip() for piece in pieces if piece.startswith("line ")]
    assert logged == [f"line \x1b[1;32m{i}\x1b[0m" for i in range(300)]
    assert pieces[-2:] == ["done", ""]


def fatal_line(message):
    """The error line of a text alone: the text, uncoloured."""
    return message


ACCESS_CODE_NOT_FOUND = "Access code not found. Please verify your access code in the configuration file."


def test_a_fatal_error_on_a_worker_thread_reaches_it_and_a_broad_except_does_not_swallow_it(
        clean_server, run_server_script):
    if clean_server.mode != "op":
        pytest.skip("the access code is self-hosted")
    server = clean_server.server
    result = run_server_script(
        "import threading\n"
        "from brontel.lib.login import login_with_access_code\n"
        "from brontel.lib.errors import FatalError\n"
        "seen = []\n"
        "def work():\n"
        "    try:\n"
        f"        login_with_access_code({server!r}, 'wrong', interactive=False)\n"
        "    except BaseException as error:\n"
        "        seen.append([type(error).__name__, isinstance(error, Exception), error.status, str(error)])\n"
        "worker = threading.Thread(target=work)\n"
        "worker.start()\n"
        "worker.join()\n"
        "report(seen)\n"
        "try:\n"
        f"    login_with_access_code({server!r}, 'wrong', interactive=False)\n"
        "except Exception:\n"
        "    print('swallowed')\n"
        "print('still running')\n")
    assert result.status == 1
    assert reported(result)[0] == [["FatalError", False, 1, ACCESS_CODE_NOT_FOUND]]
    assert [line.rstrip() for line in result.lines[1:]] == [fatal_line(ACCESS_CODE_NOT_FOUND)]
    assert result.stderr == ""


def test_a_refused_key_at_start_up_is_shown_once_and_nothing_is_asked_after_it(clean_server, run_zib, work_dir,
                                                                                home, write_config):
    field = "access_code" if clean_server.mode == "op" else "ak"
    write_config(home / ".brontel" / "config.ini", config_text(clean_server, **{field: "wrong"}))
    (work_dir / "script.py").write_text("print('script ran')\n")
    clean_server.clear_requests()
    result = run_zib("-f", "script.py")
    message = (ACCESS_CODE_NOT_FOUND if field == "access_code"
               else "Access key not found. Please verify your AK & SK in the configuration file.")
    assert result.status == 1
    assert [line.rstrip() for line in result.lines] == [fatal_line(message)]
    assert result.stderr == ""
    refused = [entry for entry in clean_server.requests() if entry["status"] == 401]
    assert refused
    first_refusal = min(entry["answered"] for entry in refused)
    assert all(entry["received"] <= first_refusal for entry in clean_server.requests())


def test_the_shell_ends_after_a_refused_access_code(clean_server, start_shell, home, write_config):
    if clean_server.mode != "op":
        pytest.skip("one mode suffices")
    write_config(home / ".brontel" / "config.ini", config_text(clean_server, access_code="wrong"))
    shell = start_shell()
    assert shell.wait_exit() == 1
    screen = shell.visible_lines(shell.child.before)
    assert screen[-1] == ACCESS_CODE_NOT_FOUND
    assert "Traceback" not in shell.child.before and shell.PROMPT not in shell.child.before

