"""The interactive shell in a pseudo-terminal, and the import of a local
agent's "application.yml" that precedes it."""
import os
import re
import stat

import pytest

pytestmark = pytest.mark.shell

def mode_of(path):
    return stat.S_IMODE(path.stat().st_mode)


BANNER_WORDS = ("Python 3", "IPython", "Type 'copyright'", "more information")


def test_first_screen_has_no_banner_and_the_prompt(start_shell, configured):
    shell = start_shell()
    first_screen = shell.expect_exact(shell.PROMPT)
    for word in BANNER_WORDS:
        assert word not in first_screen
    shell.send_line("6 * 7")
    shell.expect_visible(shell.PROMPT + "42")
    shell.expect_exact(shell.PROMPT)
    shell.send_line("type(logger).__name__")
    shell.expect_visible(shell.PROMPT + "'Logger'")
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0


def test_shell_directory_is_created_next_to_the_launcher(start_shell, configured, own_launcher):
    shell_dir = own_launcher.parent / ".cli"
    assert not shell_dir.exists()
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    assert (shell_dir / "profile_default" / "ipython_config.py").is_file()
    assert (shell_dir / "profile_default" / "history.sqlite").is_file()
    # It keeps what the user types: the user's alone.
    profile = shell_dir / "profile_default"
    assert (mode_of(shell_dir), mode_of(profile)) == (0o700, 0o700)
    assert {mode_of(path) for path in profile.iterdir() if path.is_file()} == {0o600}


def test_a_start_with_nothing_to_change_writes_nothing_to_the_profile(start_shell, configured, own_launcher):
    shell_dir = own_launcher.parent / ".cli"
    unchanged = [shell_dir, shell_dir / "profile_default" / "ipython_config.py"]
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    before = [path.stat().st_ctime_ns for path in unchanged]
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    assert [path.stat().st_ctime_ns for path in unchanged] == before


def test_a_launcher_of_another_user_keeps_the_history_at_home(start_shell, configured, own_launcher, home):
    os.chown(own_launcher.parent, 65534, 65534)  # an install shared by users
    shell = start_shell()
    note = [line for line in shell.visible_lines(shell.expect_exact(shell.PROMPT)) if ".cli" in line]
    assert shell.quit() == 0
    fallback = home / ".brontel" / ".cli"
    assert note == [f"shell history is kept in {fallback}: {own_launcher.parent / '.cli'} belongs to another user"]
    assert not (own_launcher.parent / ".cli").exists()
    assert mode_of(fallback / "profile_default" / "history.sqlite") == 0o600


def test_shell_directory_falls_back_to_the_home_directory(start_shell, configured, own_launcher, home):
    (own_launcher.parent / ".cli").write_text("a file where the directory should be")
    fallback = home / ".brontel" / ".cli"
    notes = []
    for _ in range(2):
        shell = start_shell()
        notes.append([line for line in shell.visible_lines(shell.expect_exact(shell.PROMPT)) if ".cli" in line])
        assert shell.quit() == 0
    assert notes == [[f"shell history is kept in {fallback}: {own_launcher.parent / '.cli'} cannot be written"], []]
    assert (fallback / "profile_default" / "history.sqlite").is_file()


def test_history_survives_a_restart(start_shell, configured):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.send_line("remembered_value = 6 * 7")
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0

    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.child.send("\x1b[A")  # up-arrow recalls the last line of the previous session
    shell.expect_visible("remembered_value = 6 * 7")
    shell.child.send("\r")
    shell.expect_exact(shell.PROMPT)
    shell.send_line("remembered_value + 1")
    shell.expect_visible(shell.PROMPT + "43")
    shell.expect_exact(shell.PROMPT)
    shell.send_line("%history -g remembered_value")
    shell.expect_exact("1/1: remembered_value = 6 * 7")
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0


def test_start_up_error_is_shown_and_the_shell_goes_on(start_shell, write_config, default_config_path):
    write_config(default_config_path, "[backend]\nserver = h:1\naccess_code = 50%\n")
    shell = start_shell()
    screen = shell.visible_lines(shell.expect_exact(shell.PROMPT))
    assert len(screen) == 1
    assert screen[0].startswith("Error in configuration file: ") and "'access_code'" in screen[0]
    shell.send_line("1 + 1")
    shell.expect_visible(shell.PROMPT + "2")
    assert shell.quit() == 0


def test_end_of_input_leaves_the_shell(start_shell, configured):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.child.sendeof()
    shell.expect_exact("Do you really want to exit")
    shell.send_line("y")
    assert shell.wait_exit() == 0


# The first-run import of a local agent's configuration.

def agent_file(backend_url=None, access_code=None):
    text = "orvane:\n"
    if access_code is not None:
        text += f"  cloud:\n    accessCode: {access_code}\n"
    if backend_url is not None:
        text += f"  conf:\n    backendUrl: {backend_url}\n"
    return text


@pytest.mark.parametrize("url, server", [
    ("http://{address}/api/", "{address}"),
    ("https://{address}/api/", "{address}"),
    ("http://{address}/api", "{address}/api"),
], ids=["http", "https", "without closing slash"])
def test_agent_configuration_is_imported(start_shell, work_dir, default_config_path, op_sandbox, url, server):
    (work_dir / "application.yml").write_text(
        agent_file(url.format(address=op_sandbox.server), op_sandbox.access_code))
    shell = start_shell()
    index = shell.child.expect_exact([shell.PROMPT, shell.pexpect.EOF])
    assert "Please type L or C" not in shell.child.before
    if index == 0:
        shell.quit()
    expected_server = server.format(address=op_sandbox.server)
    assert default_config_path.read_text() == (
        f"[backend]\nserver = {expected_server}\naccess_code = {op_sandbox.access_code}\n")
    assert stat.S_IMODE(default_config_path.stat().st_mode) == 0o600


def test_work_dir_marker_names_the_agent_directory_and_overwrites(start_shell, work_dir, tmp_path, write_config,
                                                                  default_config_path, op_sandbox):
    agent_dir = tmp_path / "agent"
    agent_dir.mkdir()
    (agent_dir / "application.yml").write_text(
        agent_file(f"http://{op_sandbox.server}/api/", op_sandbox.access_code))
    (work_dir / ".workDir").write_text(f"  {agent_dir}\n")
    (work_dir / "application.yml").write_text(agent_file("http://127.0.0.1:9/api/", "not-this-one"))
    write_config(default_config_path, "[backend]\nak = a\nsk = s\n")
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    assert default_config_path.read_text() == (
        f"[backend]\nserver = {op_sandbox.server}\naccess_code = {op_sandbox.access_code}\n")


@pytest.mark.parametrize("content, message", [
    ("", "Error parsing application.yml: "),
    ("orvane: [unclosed\n", "Error parsing application.yml: "),
    ("just a text\n", "Error parsing application.yml: "),
    ("other:\n  conf:\n    backendUrl: http://127.0.0.1:9/api/\n", None),
    (agent_file(access_code="code-only"), None),
    (agent_file(backend_url=""), None),
], ids=["empty", "malformed", "not a mapping", "no orvane section", "no backend url", "empty backend url"])
def test_agent_file_that_yields_nothing_writes_nothing(start_shell, work_dir, write_config, default_config_path,
                                                       self_hosted_config, content, message):
    (work_dir / "application.yml").write_text(content)
    write_config(default_config_path, self_hosted_config)
    shell = start_shell()
    screen = shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    assert default_config_path.read_text() == self_hosted_config
    about_the_file = [line for line in shell.visible_lines(screen) if "application.yml" in line]
    if message:
        assert len(about_the_file) == 1 and about_the_file[0].startswith(message)
    else:
        assert about_the_file == []
    assert "Traceback" not in screen


def test_an_unreachable_server_is_one_line_at_start_and_for_each_command(start_shell, write_config,
                                                                        default_config_path):
    from server_fixtures import free_port

    port = free_port()
    write_config(default_config_path, f"[backend]\nserver = 127.0.0.1:{port}\naccess_code = x\n")
    unreachable = re.compile(rf"cannot reach the server http://127\.0\.0\.1:{port}/api \(Failed to connect .*\); "
                             rf"check the server address in {re.escape(str(default_config_path))}")
    shell = start_shell()
    screen = shell.visible_lines(shell.expect_exact(shell.PROMPT))
    assert len(screen) == 3 and "Welcome" in screen[1] and unreachable.fullmatch(screen[2]), screen
    for line in ("show dbs", "req.get('/Task')"):
        shell.send_line(line)
        shell.expect_visible("cannot reach")
        screen = shell.visible_lines("cannot reach" + shell.expect_exact(shell.PROMPT))
        assert len(screen) == 1 and unreachable.fullmatch(screen[0]), screen
    assert shell.quit() == 0


# The prompt colours each kind of line with the pygments lexer IPython picks
# for it, made when a line first needs it: the tokens are the lexer's own.
LEXED = [
    ("x = [1, 'a']  # note", "Python3Lexer"),
    ("!ls -l $HOME", "BashLexer"),
    ("%%bash\necho $1", "BashLexer"),
    ("%%html\n<b class='x'>bold</b>", "HtmlLexer"),
    ("%%js\nvar a = [1];", "JavascriptLexer"),
    ("%%perl\nmy $x = 1;", "PerlLexer"),
    ("%%ruby\nputs :a", "RubyLexer"),
    ("%%latex\n\\section{A}", "TexLexer"),
]

SAME_TOKENS = ("from prompt_toolkit.document import Document; from prompt_toolkit.lexers import PygmentsLexer; "
               "import pygments.lexers as L; "
               "lines = lambda lexer, text: [lexer.lex_document(Document(text))(n) for n in range(text.count(chr(10)) + 1)]; "
               f"print('@@', [lines(get_ipython().pt_app.lexer, t) == lines(PygmentsLexer(getattr(L, n)), t) "
               f"for t, n in {LEXED!r}])")


def test_the_prompt_colours_each_kind_of_line_with_its_lexer(start_shell, configured):
    shell = start_shell()
    shell.expect_exact(shell.PROMPT)
    shell.send_line(SAME_TOKENS)
    shell.expect_exact(shell.ACCEPTED)
    printed = "\n".join(shell.visible_lines(shell.expect_exact(shell.PROMPT)))
    assert re.search(r"@@ (.*)", printed).group(1) == str([True] * len(LEXED))
    assert shell.quit() == 0
