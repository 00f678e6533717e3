"""The configuration file: reading, the start-up's decision, writing, and the
questions the shell asks when there is no file."""
import re
import stat

import pytest

WARNING = "\x1b[1;33mno valid config file found, you can config {path} from sample file\x1b[0m"

# Placeholders: {server} and {code} of the self-hosted sandbox, {cloud},
# {ak} and {sk} of the hosted one. A usable file names the mode it signs in
# with; the others end the start-up with the warning and status 1.
SERVER_PAIR = "server = {server}\naccess_code = {code}\n"
HOSTED_PAIR = "ak = {ak}\nsk = {sk}\nserver = {cloud}\n"


def backend(body):
    return "[backend]\n" + body


STARTUP_CASES = {
    "self-hosted pair": (backend(SERVER_PAIR), "op"),
    "hosted pair": (backend(HOSTED_PAIR), "cloud"),
    "both pairs": (backend(HOSTED_PAIR + "access_code = {code}\n"), "cloud"),
    "ak without sk, server pair": (backend("ak = {ak}\n; sk = {sk}\n" + SERVER_PAIR), "op"),
    "keys in any case": (backend("SERVER = {server}\nAccess_Code = {code}\n"), "op"),
    "colon separator": (backend("ak: {ak}\nsk:{sk}\nserver :{cloud}\n"), "cloud"),
    "comments and blanks": (backend("# a comment\n; another\n\n  server   =   {server}  \naccess_code={code}\n"),
                            "op"),
    "other sections ignored": ("[other]\nak = x\n" + backend(SERVER_PAIR) + "[more]\nsk = y\n", "op"),
    "ak without sk": (backend("ak = {ak}\n"), None),
    "server without access code": (backend("server = {server}\n"), None),
    "empty values": (backend("ak =\nsk = \nserver = \naccess_code =\n"), None),
    "commented-out pairs": (backend("; ak = {ak}\n# sk = {sk}\n;server = {server}\n#access_code = {code}\n"), None),
    "section name has its case": ("[Backend]\n" + SERVER_PAIR, None),
    "pair in another section": ("[front]\n" + SERVER_PAIR, None),
    "empty file": ("", None),
}


@pytest.mark.parametrize("text, mode", STARTUP_CASES.values(), ids=STARTUP_CASES.keys())
def test_start_up_decides_from_the_file(run_zib, write_config, default_config_path, work_dir, op_sandbox,
                                        cloud_sandbox, text, mode):
    write_config(default_config_path, text.format(
        server=op_sandbox.server, code=op_sandbox.access_code, cloud=cloud_sandbox.server,
        ak=cloud_sandbox.access_key, sk=cloud_sandbox.secret_key))
    (work_dir / "mode.py").write_text("from brontel.lib import req\nprint('signed in:', req.mode, req.server)\n")
    result = run_zib("-f", "mode.py")
    if mode:
        server = op_sandbox.server if mode == "op" else cloud_sandbox.server
        assert (result.status, result.lines) == (0, [f"signed in: {mode} {server}"]), result.stderr
    else:
        assert result.status == 1
        assert result.lines == [WARNING.format(path=default_config_path)]


def test_scripts_start_with_the_configuration_given_by_c(run_zib, write_config, self_hosted_config, work_dir):
    write_config(work_dir / "conf" / "zib.ini", self_hosted_config)
    (work_dir / "ran.py").write_text("print('script ran')\n")
    result = run_zib("-c", "conf/zib.ini", "-f", "ran.py")
    assert (result.status, result.lines) == (0, ["script ran"])


def test_missing_file_outside_the_shell(run_zib, default_config_path, work_dir):
    (work_dir / "ran.py").write_text("print('script ran')\n")
    result = run_zib("-f", "ran.py")
    assert result.status == 1
    assert result.lines == [WARNING.format(path=default_config_path)]
    assert not default_config_path.parent.exists()


def test_directory_as_configuration_path_reads_as_empty(run_zib, tmp_path):
    directory = tmp_path / "a-directory"
    directory.mkdir()
    result = run_zib("-c", directory)
    assert result.status == 1
    assert result.lines == [WARNING.format(path=directory)]


MALFORMED_FILES = {
    "percent inside": (backend("server = h:1\naccess_code = abc%def\n"), "'access_code'"),
    "lone percent": (backend("server = h:1\naccess_code = %\n"), "'access_code'"),
    "percent at the end": (backend("server = h:1\naccess_code = 100%\n"), "'access_code'"),
    "percent format": (backend("server = %d\naccess_code = x\n"), "'server'"),
    "missing reference": (backend("server = h:1\naccess_code = %(nothing)s\n"), "'nothing'"),
    "no section header": ("server = h:1\n[backend]\n", "no section headers"),
    "line without separator": (backend("just words\n"), "'just words'"),
    "section twice": (backend("") + backend(""), "'backend' already exists"),
    "key twice": (backend("server = a\nSERVER = b\n"), "'server'"),
    # A byte that is not UTF-8 used to stop the start-up without a word.
    "not UTF-8": (backend("server = h:1\n").encode() + b"access_code = caf\xe9\n",
                  "not UTF-8 text (PATH, line 3): byte 0xe9 at column 18"),
    "NUL byte": (backend("just\0words\n"), "'just\\x00words'"),
}


@pytest.mark.parametrize("text, detail", MALFORMED_FILES.values(), ids=MALFORMED_FILES.keys())
def test_malformed_file_is_one_clear_line(run_zib, write_config, default_config_path, text, detail):
    write_config(default_config_path, "")
    (default_config_path.write_bytes if isinstance(text, bytes) else default_config_path.write_text)(text)
    detail = detail.replace("PATH", str(default_config_path))
    result = run_zib("-d")
    # The start-up reports the reader's error and goes on to the help screen.
    assert result.status == 0
    first, *rest = result.lines
    assert first.startswith("Error initializing command line mode: ")
    assert detail in first and str(default_config_path) in first
    assert rest[0].startswith("usage: zib ")
    assert result.stderr == ""
    for text in ("Traceback", "terminate called", "what():", "std::", "IniError"):
        assert text not in result.stdout


PARSE_CASES = {
    "double percent": ("access_code = a%%b%%\n", {"access_code": "a%b%"}),
    "blanks around values": ("server =   h:1  \nak\t=\tx y \n", {"server": "h:1", "ak": "x y"}),
    "colon separator": ("server: h:1\nsk :s=1\n", {"server": "h:1", "sk": "s=1"}),
    "key case": ("SERVER = h:1\nAk = k\n", {"server": "h:1", "ak": "k"}),
    "comments": ("; server = a\n# ak = b\n  ; sk = c\nsk = d\n", {"server": None, "ak": None, "sk": "d"}),
    "absent keys": ("", {"server": None, "access_code": None, "ak": None, "sk": None}),
    "empty value": ("ak =\n", {"ak": ""}),
    "reference": ("server = h:1\naccess_code = %(server)s/x\n", {"access_code": "h:1/x"}),
}


@pytest.mark.parametrize("body, expected", PARSE_CASES.values(), ids=PARSE_CASES.keys())
def test_parse(run_script, write_config, tmp_path, body, expected):
    path = write_config(tmp_path / "parsed.ini", backend(body))
    result = run_script(
        "from brontel.lib.configuration import ConfigParser\n"
        f"c = ConfigParser({str(path)!r}).parse()\n"
        "for key in ('server', 'access_code', 'ak', 'sk'):\n"
        "    print(key, repr(getattr(c, key)))\n")
    assert result.status == 0, result.stderr
    values = dict(line.split(" ", 1) for line in result.lines)
    for key, value in expected.items():
        assert values[key] == repr(value)


def test_parse_of_a_lone_percent_raises_a_value_error(run_script, write_config, tmp_path):
    path = write_config(tmp_path / "bad.ini", backend("sk = 50%\n"))
    result = run_script(
        "from brontel.lib.configuration import ConfigParser\n"
        "try:\n"
        f"    ConfigParser({str(path)!r}).parse()\n"
        "except ValueError as e:\n"
        "    print(type(e).__name__, e)\n")
    assert result.status == 0, result.stderr
    assert result.lines[0].startswith("ConfigurationError ")
    assert "'sk'" in result.lines[0]


WRITE_SCRIPT = """\
from brontel.lib.configuration import ConfigParser, Configuration
ConfigParser({path!r}).write(Configuration({arguments}))
"""

SIGN_UP_LINE = re.compile(r"^; You can sign up for a new account from: https://\S+ if you don't have one$")


def written_lines(path):
    text = path.read_text()
    assert text.endswith("\n")
    return text.split("\n")[:-1]


@pytest.mark.parametrize("arguments, settings", [
    ("server='127.0.0.1:3030', access_code='c0de'",
     ["; ak = ", "; sk = ", "server = 127.0.0.1:3030", "access_code = c0de"]),
    ("ak='AK', sk='S%K '",
     ["ak = AK", "sk = S%K ", "; server = ", "; access_code = "]),
    ("server='h:1', access_code='', ak='', sk=None",
     ["; ak = ", "; sk = ", "server = h:1", "; access_code = "]),
])
def test_write_produces_the_ten_lines(run_script, tmp_path, arguments, settings):
    path = tmp_path / "new" / "dir" / "config.ini"
    result = run_script(WRITE_SCRIPT.format(path=str(path), arguments=arguments))
    assert result.status == 0, result.stderr
    lines = written_lines(path)
    assert len(lines) == 10
    assert lines[0] == "[backend]"
    assert lines[1] == "; If you are using Orvane Cloud, please provide the access key and secret key(ak & sk)."
    assert lines[2] == ('; You may obtain the keys by log onto Orvane Cloud, and click "User Center" on the top '
                        "right, then copy & paste the access key and secret key pair.")
    assert SIGN_UP_LINE.match(lines[3]), lines[3]
    assert lines[6] == ""
    assert lines[7] == "; If you are using Orvane Enterprise, please specify the server URL & access token."
    assert [lines[4], lines[5], lines[8], lines[9]] == settings


def test_written_file_is_private(run_script, tmp_path):
    path = tmp_path / "fresh" / "config.ini"
    result = run_script(WRITE_SCRIPT.format(path=str(path), arguments="ak='a', sk='s'"))
    assert result.status == 0, result.stderr
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    assert stat.S_IMODE(path.parent.stat().st_mode) == 0o700


def test_write_replaces_the_whole_file_and_reads_back(run_script, write_config, tmp_path):
    path = write_config(tmp_path / "config.ini", "[backend]\nak = old\nsk = old\n" + "# filler\n" * 50)
    path.chmod(0o644)
    result = run_script(
        WRITE_SCRIPT.format(path=str(path), arguments="server='h:9', access_code='x;y # z'") +
        f"c = ConfigParser({str(path)!r}).parse()\n"
        "print(c.ak, c.sk, c.server, c.access_code)\n")
    assert result.status == 0, result.stderr
    assert len(written_lines(path)) == 10
    assert result.lines == ["None None h:9 x;y # z"]
    assert stat.S_IMODE(path.stat().st_mode) == 0o600


def test_default_path_follows_home(run_script, home):
    result = run_script("from brontel.lib.configuration import get_configuration_path\n"
                        "print(get_configuration_path())\n")
    assert result.lines == [f"{home}/.brontel/config.ini"]


# The questions of the first interactive start, answered in a real terminal.

INTRO = [
    "--- Please configure Orvane cluster ---",
    "Brontel requires Orvane Veradine(VRD) cluster to run. ",
    "If you would like to use with Orvane Enterprise or Orvane Community, type L to continue. ",
    "If you would like to use Orvane Cloud, or you are new to Orvane, type C or press ENTER to continue.",
]
CHOICE = "Please type L or C (L/[C]): "
CLOUD_HINT = ("You may obtain the keys by log onto Orvane Cloud, and click: 'User Center' on the top right, "
              "then copy & paste the accesskey and secret key pair.")


def screen_lines(text):
    return [line.rstrip("\r") for line in text.split("\n")]


@pytest.mark.shell
def test_enter_selects_the_hosted_service_and_c_is_rejected(start_shell, default_config_path):
    shell = start_shell()
    intro = shell.expect_exact(CHOICE)
    assert [line for line in screen_lines(intro) if line] == INTRO
    assert screen_lines(intro)[:3] == ["", INTRO[0], ""]
    shell.send_line("c")
    assert screen_lines(shell.expect_exact(CHOICE)) == ["c", "Invalid input, please try again", "", ""]
    shell.send_line("")
    assert CLOUD_HINT in shell.expect_exact("Enter AK: ")
    shell.send_line("access-key-1")
    assert "access-key-1" not in shell.expect_exact("Enter SK: ")
    # An empty secret key keeps this run away from the hosted service: the
    # pair is incomplete, so the file is written and the start-up ends.
    shell.send_line("")
    shell.expect_exact(WARNING.format(path=default_config_path))
    assert shell.wait_exit() == 1
    lines = written_lines(default_config_path)
    assert len(lines) == 10
    assert [lines[4], lines[5], lines[8], lines[9]] == ["ak = access-key-1", "; sk = ", "; server = ",
                                                        "; access_code = "]
    assert stat.S_IMODE(default_config_path.stat().st_mode) == 0o600
    assert stat.S_IMODE(default_config_path.parent.stat().st_mode) == 0o700


@pytest.mark.shell
def test_l_asks_server_then_access_code_without_echo(start_shell, default_config_path, op_sandbox):
    shell = start_shell()
    shell.expect_exact(CHOICE)
    shell.send_line("l")
    shell.expect_exact("Invalid input, please try again")
    shell.expect_exact(CHOICE)
    shell.send_line("L")
    shell.expect_exact("Please enter server:port of Orvane VRD server: ")
    shell.send_line(op_sandbox.server)
    echoed = shell.expect_exact("Please enter access code: ")
    assert op_sandbox.server in echoed
    shell.send_line(op_sandbox.access_code)
    assert op_sandbox.access_code not in shell.expect_exact(shell.PROMPT)
    assert shell.quit() == 0
    lines = written_lines(default_config_path)
    assert [lines[4], lines[5], lines[8], lines[9]] == ["; ak = ", "; sk = ", f"server = {op_sandbox.server}",
                                                        f"access_code = {op_sandbox.access_code}"]


@pytest.mark.shell
def test_an_empty_answer_is_written_commented_out_and_ends_with_the_warning(start_shell, default_config_path):
    shell = start_shell()
    shell.expect_exact(CHOICE)
    shell.send_line("L")
    shell.expect_exact("server: ")
    shell.send_line("h:1")
    shell.expect_exact("access code: ")
    shell.send_line("")
    shell.expect_exact(WARNING.format(path=default_config_path))
    assert shell.wait_exit() == 1
    lines = written_lines(default_config_path)
    assert [lines[8], lines[9]] == ["server = h:1", "; access_code = "]


@pytest.mark.shell
@pytest.mark.parametrize("answers, question", [
    ([], CHOICE),
    ([(CHOICE, "L"), ("server: ", "h:1")], "Please enter access code: "),
    ([(CHOICE, ""), ("Enter AK: ", "key")], "Enter SK: "),
], ids=["choice", "access code", "secret key"])
@pytest.mark.parametrize("stop", ["ctrl-c", "end of input"])
def test_stopping_at_a_question_ends_with_one_line(start_shell, default_config_path, answers, question, stop):
    shell = start_shell()
    for prompt, answer in answers:
        shell.expect_exact(prompt)
        shell.send_line(answer)
    shell.expect_exact(question)
    if stop == "ctrl-c":
        shell.child.sendintr()
    else:
        shell.child.sendeof()
    rest = shell.child.read()
    shell.child.close()
    assert shell.child.exitstatus == 1
    # The terminal itself echoes Ctrl-C as "^C" where echo is on.
    lines = [line for line in screen_lines(rest.replace("^C", "", 1)) if line.strip()]
    assert len(lines) == 1, rest
    assert lines[0].startswith("\x1b[1;33mconfiguration cancelled")
    assert "Traceback" not in rest
    assert not default_config_path.exists()
