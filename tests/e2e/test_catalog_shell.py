"""The exploring commands in the real interactive shell."""
import time

import pytest

from catalog_fixtures import CONNECTIONS, c, catalog_platform, pad, demo_parts, sandbox_config  # noqa: F401

pytestmark = pytest.mark.shell


def run(shell, line, *expected):
    """Sends a line, waits for each expected text in order, then the next
    prompt; returns the whole screen of that line."""
    shell.send_line(line)
    screen = ""
    for text in expected:
        screen += shell.expect_exact(text) + text
    return screen + shell.expect_exact(shell.PROMPT)


def test_exploring_a_connection(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    late = dict(CONNECTIONS[1], id="c0000000000000000000b001", name="late1")
    catalog_platform.admin("POST", "/state", {"connections": [late]})
    time.sleep(1.1)  # the start-up listed the connections: let the listing's second pass
    run(shell, "show dbs", c("late1" + " " * 30, "debug"), c("pg1" + " " * 32, "debug"))
    run(shell, "late1.orders", "'late1.orders'")  # bound in the shell by the listing
    run(shell, "use mysql1", "datasource switch to: " + c("mysql1", "info"))
    run(shell, "show tables", c("users" + " " * 9, "notice"), c("customer-notes", "notice"))
    screen = run(shell, "show tables like ord", c("order_items" + " " * 3, "notice"))
    assert c(pad("orders", 14), "notice") in screen and "users" not in screen
    run(shell, "desc users", '"id": "INT primary_key unique"', '"address": {', '"city": "VARCHAR(32)"')
    screen = run(shell, "peek users -n 2", "table " + c("users", "info") + " has " + c("12", "info") + " records")
    assert screen.count('"id": ') == 2
    screen = run(shell, "count users", "table " + c("users", "info") + " has " + c("12", "info") + " records")
    assert '"id": ' not in screen
    run(shell, "count nosuch", "table " + c("nosuch", "warn") + " not found")
    run(shell, "show nonsense", "no pipeline " + c("nonsense", "warn") + " found")
    assert shell.quit() == 0


def test_help_variables_and_completion(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run(shell, "h", c("- show datasource/table", "notice"), "    1. " + c("show dbs" + " " * 12, "info"),
        c("- store flow to database", "notice"), "    4. " + c("x.start()", "info"))
    run(shell, "h MySQL", "required config:", "optional config:")
    # `help` is a built-in too: the line is not Python, so it is the command.
    run(shell, "help mysql", "required config:", "optional config:")
    run(shell, "type(help).__name__", "'_Helper'")
    run(shell, "h nosuch")
    run(shell, "mysql1.orders", "'mysql1.orders'")
    run(shell, "%use 1", "datasource switch to: " + c("mysql1", "info"))
    run(shell, "show tables")
    shell.child.send("mysql1.aud\t")
    shell.expect_exact("mysql1.audit_log")
    shell.child.send("\r")
    shell.expect_exact("'mysql1.audit_log'")
    shell.expect_exact(shell.PROMPT)
    # A variable that shares a command's name makes the line Python again.
    run(shell, "count = 3")
    run(shell, "count users", "SyntaxError")
    run(shell, "%count users", "has " + c("12", "info") + " records")
    assert shell.quit() == 0


def test_ctrl_c_ends_a_schema_load(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run(shell, "from brontel.lib.connections.connection import Connection")
    shell.send_line("Connection(name='pg1').load_schema()")
    time.sleep(3)  # past the channel and the first polls: in the closing wait
    started = time.monotonic()
    shell.child.sendintr()
    shell.expect_exact("KeyboardInterrupt")
    shell.expect_exact(shell.PROMPT)
    assert time.monotonic() - started < 2
    assert shell.quit() == 0


def test_odd_arguments_get_one_line_answers(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run(shell, "%use mysql1", "datasource switch to: " + c("mysql1", "info"))
    # Through the same path as a typed command, without typing 100,000 characters.
    started = time.monotonic()
    run(shell, "get_ipython().run_line_magic('count', 'x' * 100000)")
    assert time.monotonic() - started < 10  # was 43 s: the expansion was quadratic
    run(shell, "peek -n 99999999999999999999 users", "the record count " + c("99999999999999999999", "warn")
        + " is too large")
    run(shell, "get_ipython().run_line_magic('peek', 'users\\udc80')",
        c("'\\udc80'", "warn") + " is not a character: the " + c("peek", "warn") + " command takes text only")
    assert "Traceback" not in shell.child.before
    assert shell.quit() == 0


def test_ctrl_c_during_a_slow_command_is_one_line_and_the_shell_goes_on(start_shell, catalog_platform,
                                                                        sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    catalog_platform.add_fault("delay", "/Connections*", seconds=20, times=2)
    for line in ("show dbs", "req.get('/Connections')"):
        time.sleep(1.1)  # past the once-a-second rule of the connection listing
        shell.send_line(line)
        time.sleep(1)
        shell.child.sendintr()
        screen = shell.expect_visible("KeyboardInterrupt") + shell.expect_exact(shell.PROMPT)
        assert "Traceback" not in screen and "File " not in screen, screen
    run(shell, "1 + 1", "2")
    assert shell.quit() == 0


def test_ctrl_c_during_the_start_up_gives_the_prompt(start_shell, catalog_platform, sandbox_config):
    catalog_platform.add_fault("delay", "/Connections*", seconds=20, times=1)
    shell = start_shell()
    time.sleep(1.5)  # signed in, waiting for the connections
    shell.child.sendintr()
    screen = shell.visible_lines(shell.expect_exact(shell.PROMPT))
    assert screen[-1] == "start-up interrupted", screen
    assert "configuration cancelled" not in " ".join(screen)
    run(shell, "1 + 1", "2")
    assert shell.quit() == 0


def test_a_flow_built_in_the_shell(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run(shell, "f = Flow('f1').read_from('mysql1.users').write_to('pg1.users')",
        "Flow updated: source added", "Flow updated: sink added")
    run(shell, "quiet = Flow('f2').read_from('mysql1.users', quiet=True)")
    assert "Flow updated" not in shell.child.before
    run(shell, "show f1", "Flow(f1).read_from(mysql1.users).write_to(pg1.users)")
    run(shell, "held = Flow('f3')")
    run(shell, "show held", "Flow(f3)")
    run(shell, "f.filter('id > 2')", "Flow updated: filter added")
    # A stored task that no flow of this shell holds: rebuilt from the server.
    run(shell, "Pipeline('stored_p', 'sync').read_from('mysql1.users', quiet=True).filter('id > 2')"
               ".write_to('pg1.users_p').save()", "sink added")
    run(shell, "show stored_p",
        "Pipeline(stored_p).read_from(mysql1.users).filter(query=id > 2, filterType=keep, name=Row Filter)"
        ".write_to(pg1.users_p)")
    assert shell.quit() == 0


def test_ctrl_c_ends_a_flow_start_and_a_monitor(start_shell, catalog_platform, sandbox_config):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    run(shell, "f = Flow('slow').read_from('mysql1.users', quiet=True).write_to('pg1.users')", "sink added")

    def interrupt(line, after):
        shell.send_line(line)
        time.sleep(after)
        sent = time.monotonic()
        shell.child.sendintr()
        screen = shell.expect_visible("KeyboardInterrupt") + shell.expect_exact(shell.PROMPT)
        assert time.monotonic() - sent < 2, line
        assert "Traceback" not in screen and "File " not in screen, screen

    interrupt("f.start()", 1.5)  # within the pause before the start request
    run(shell, "f.start(); print(f.wait_status('running', t=60))", "True")
    interrupt("f.monitor(t=600)", 1.5)
    run(shell, "1 + 1", "2")
    assert shell.quit() == 0
