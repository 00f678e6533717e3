"""TAB in the shell after a line command offers the names it takes, from
the catalogue; elsewhere the shell's own Python completion goes on."""
import ast
import copy
import re

import pytest

from catalog_fixtures import (MYSQL1, _connection, catalog_state, demo_parts,  # noqa: F401
                              sandbox_config)

pytestmark = [pytest.mark.shell, pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")]

WAREHOUSE = "c0000000000000000000a0f1"

# What the shell's completer offers for the text typed so far, as TAB shows it.
OFFERED = ('import warnings, IPython.core.completer as _c; '
           'warnings.filterwarnings("ignore", category=_c.ProvisionalCompleterWarning); '
           'offered = lambda t: print("@@", sorted(c.text for c in get_ipython().Completer.completions(t, len(t))))')

CASES = [
    # typed, names offered (None: the shell's own completion, which these names are not part of)
    ("use ", ["'my warehouse'", "class", "my-db", "mysql1", "pg1", "show_tables", "库存"]),
    ("use my", ["my-db", "mysql1"]),
    ("%use p", ["pg1"]),
    ("desc ", []),  # no connection in use: no tables, and not the shell's magics either
    ("use mysql1", None),
    ("desc ", ["audit_log", "customer-notes", "order_items", "orders", "products", "users"]),
    ("peek or", ["order_items", "orders"]),
    ("count u", ["users"]),
    ("status ", ["broken", "draft_orders", "orders_copy", "users_sync"]),
    ("logs users", ["users_sync"]),
    ("delete o", ["orders_copy"]),
    ("unpublish ", ["orders_api", "users_api"]),
]


@pytest.fixture
def platform(sandbox_server, demo_parts):  # noqa: F811
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=False)
    state = catalog_state(*demo_parts)
    state["connections"].append(_connection(WAREHOUSE, "my warehouse", 5))
    sandbox_server.admin("POST", "/state", copy.deepcopy(state))
    return sandbox_server


def offered_names(shell, typed):
    shell.send_line(f"offered({typed!r})")
    shell.expect_exact(shell.ACCEPTED)
    printed = "\n".join(shell.visible_lines(shell.expect_exact(shell.PROMPT)))
    return ast.literal_eval(re.search(r"@@ (\[.*\])", printed).group(1))


def test_tab_offers_the_names_each_command_takes(platform, sandbox_config, start_shell):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.send_line(OFFERED)
    shell.expect_exact(shell.ACCEPTED)
    shell.expect_exact(shell.PROMPT)
    for typed, expected in CASES:
        if expected is None:
            shell.send_line(typed)
            shell.expect_exact(shell.ACCEPTED)
            shell.expect_exact(shell.PROMPT)
            continue
        assert offered_names(shell, typed) == expected, typed
    # Elsewhere the shell's own completion: not after a command's first
    # word, which its arguments follow; Python names, and a connection's
    # tables as its attributes.
    assert "orders_copy" not in offered_names(shell, "status users_sync ")
    assert "print" in offered_names(shell, "pri")
    assert {"users", "orders"} <= set(offered_names(shell, "mysql1."))
    assert shell.quit() == 0


def test_a_real_tab_completes_the_line(platform, sandbox_config, start_shell):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.child.send("use mysq\t")
    shell.expect_visible("use mysql1")
    shell.child.send("\r")
    shell.expect_visible("datasource switch to: mysql1")
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0


# jedi, the completer's source of Python completions, is brought in once the
# first prompt is drawn; the configuration may still turn it off or on.
JEDI_STATE = ('import IPython.core.completer as _c, os, time, warnings; '
              'warnings.filterwarnings("ignore", category=_c.ProvisionalCompleterWarning); '
              'print("@@", _c.JEDI_INSTALLED, get_ipython().Completer.use_jedi, '
              'sorted({c._origin == "jedi" for c in get_ipython().Completer.completions("os.pat", 6)}))')


@pytest.mark.parametrize("config_line, expected", [
    (None, "@@ True True [True]"),
    ("c.IPCompleter.use_jedi = False", "@@ True False [False]"),
    ("c.IPCompleter.use_jedi = True", "@@ True True [True]"),
])
def test_python_completion_uses_jedi_unless_configured_otherwise(platform, sandbox_config, start_shell,
                                                                 own_launcher, config_line, expected):
    if config_line is not None:
        shell = start_shell()  # writes the profile's configuration
        shell.expect_exact(shell.PROMPT)
        assert shell.quit() == 0
        config = own_launcher.parent / ".cli" / "profile_default" / "ipython_config.py"
        config.write_text(config.read_text() + config_line + "\n")
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.send_line(JEDI_STATE)
    shell.expect_exact(shell.ACCEPTED)
    printed = "\n".join(shell.visible_lines(shell.expect_exact(shell.PROMPT)))
    assert re.search(r"@@ .*", printed).group(0) == expected
    assert shell.quit() == 0
