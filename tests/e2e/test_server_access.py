"""The request session and sign-in against the sandbox, in both modes."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from server_fixtures import (access_server, clean_server, config_text, free_port, own_query,  # noqa: F401
                             reported, run_server_script, server_config)

ODD_VALUES = ["a b", "it's", "x*y", "a~b", "Zürich 東京", "100%", "a+b=c&d", "\"quoted\""]


def test_sign_in_prepares_the_session(clean_server, run_server_script):
    result = run_server_script(
        "from brontel.lib.cache import system_server_conf, Credentials\n"
        "c = Credentials()\n"
        "report({'mode': req.mode, 'server': req.server, 'params': sorted(req.params), 'cookies': req.cookies,\n"
        "        'user_id': c.user_id, 'username': c.username, 'token': c.token, 'ws_uri': c.ws_uri,\n"
        "        'auth_param': c.auth_param, 'api': c.api, 'record_cookies': c.cookies})\n")
    assert result.status == 0, result.stderr
    state = reported(result)[0]
    assert state["mode"] == clean_server.mode
    assert state["server"] == clean_server.server
    if clean_server.mode == "op":
        token = state["token"]
        assert token and state["params"] == ["access_token"]
        assert state["cookies"] == {"user_id": state["user_id"]} == state["record_cookies"]
        assert state["ws_uri"] == f"ws://{clean_server.server}/ws/agent?access_token={token}"
        assert state["auth_param"] == f"?access_token={token}"
        assert state["api"] == f"http://{clean_server.server}/api"
        assert state["username"]
        sent = clean_server.requests()
        assert [(e["method"], e["path"]) for e in sent[:2]] == [("POST", "/users/generatetoken"), ("GET", "/users")]
        # Every later request carries the token and the user cookie.
        for entry in sent[2:]:
            if entry["kind"] == "http":
                assert dict(entry["query"]).get("access_token") == "***"
                assert entry["cookies"].get("user_id") == state["user_id"]
    else:
        # Hosted sign-in leaves the record empty and sends nothing itself.
        assert state["params"] == [] and state["token"] == "" and state["ws_uri"] == ""


def test_odd_parameter_values_are_sent_and_signed(clean_server, run_server_script):
    result = run_server_script(
        f"values = {ODD_VALUES!r}\n"
        "answers = [req.get('/Task', params={'probe': v, 'limit': 1, 'flag': True}) for v in values]\n"
        "posted = req.post('/Task', json={'name': 'é * ~ \\'x\\''}, params={'q': \"it's\"})\n"
        "report([[a.status_code, a.json()['code']] for a in answers] + [[posted.status_code, posted.json()['code']]])\n")
    assert result.status == 0, result.stderr
    assert reported(result)[0] == [[200, "ok"]] * (len(ODD_VALUES) + 1)
    probes = [own_query(e) for e in clean_server.requests(path="/Task") if "probe" in own_query(e)]
    assert [q["probe"] for q in probes] == ODD_VALUES
    assert all(q["flag"] == "True" and q["limit"] == "1" for q in probes)
    posted = [e for e in clean_server.requests(path="/Task") if e["method"] == "POST"][-1]
    assert posted["body"] == '{"name": "\\u00e9 * ~ \'x\'"}'
    assert posted["headers"]["Content-Type"] == "application/json"


def test_hosted_prefixes_reach_their_routes(clean_server, run_server_script):
    result = run_server_script(
        "paths = ['/agent', '/agent/agentCount', '/mdb-instance-assigned', '/Task', '/DatabaseTypes/getDatabases']\n"
        "report([req.get(p).status_code for p in paths] + [req.get('/agent/other').status_code])\n")
    assert result.status == 0, result.stderr
    # "/agent/other" goes under the general prefix, where no such route is.
    assert reported(result)[0] == [200, 200, 200, 200, 200, 404]


def test_server_cookies_are_sent_back(clean_server, run_server_script):
    result = run_server_script("for _ in range(3):\n    req.get('/Task', params={'limit': 1})\n"
                               "report(sorted(req.cookies))\n")
    assert result.status == 0, result.stderr
    sent = [e for e in clean_server.requests(path="/Task") if own_query(e).get("limit") == "1"]
    if clean_server.mode == "cloud":
        # The sandbox opens a session with its first answer; later requests present it.
        assert reported(result)[0] == ["oxm_session"]
        session = {e["cookies"].get("oxm_session") for e in sent[1:]}
        assert len(session) == 1 and None not in session
    else:
        assert reported(result)[0] == ["user_id"]
        assert all(e["cookies"].get("user_id") for e in sent)


def test_eight_threads_share_the_session(clean_server, run_server_script):
    result = run_server_script(
        "from concurrent.futures import ThreadPoolExecutor\n"
        "from brontel.lib.backend_apis.task import TaskApi\n"
        "from brontel.lib.backend_apis.common import AgentApi\n"
        "def work(n):\n"
        "    codes = []\n"
        "    for i in range(15):\n"
        "        if i % 3 == 0:\n"
        "            codes.append(AgentApi().get_agent_count()[1])\n"
        "        else:\n"
        "            r = req.get('/Task', params={'thread': n, 'i': i, 'name': f'é {n}*{i}'})\n"
        "            codes.append(r.status_code == 200 and r.json()['code'] == 'ok')\n"
        "    return codes\n"
        "with ThreadPoolExecutor(8) as pool:\n"
        "    report([all(codes) for codes in pool.map(work, range(8))])\n")
    assert result.status == 0, result.stderr
    assert reported(result)[0] == [True] * 8
    threaded = [e for e in clean_server.requests() if "thread" in own_query(e) or e["path"] == "/agent/agentCount"]
    assert len(threaded) == 8 * 15
    assert {e["status"] for e in threaded} == {200}


@pytest.mark.parametrize("field, message", [
    ("access_code", "Access code not found. Please verify your access code in the configuration file."),
    ("ak", "Access key not found. Please verify your AK & SK in the configuration file."),
])
def test_unknown_code_or_key_ends_the_program(clean_server, run_zib, work_dir, home, write_config, field, message):
    if (field == "ak") != (clean_server.mode == "cloud"):
        pytest.skip("the other mode's credential")
    write_config(home / ".brontel" / "config.ini", config_text(clean_server, **{field: "wrong"}))
    script = work_dir / "script.py"
    script.write_text("from brontel.lib.backend_apis.task import TaskApi\nTaskApi().get_all_tasks()\n"
                      "print('still running')\n")
    result = run_zib("-f", script)
    assert result.status == 1
    assert message in result.stdout
    assert "still running" not in result.stdout


def test_self_hosted_sign_in_failures(clean_server, run_server_script):
    if clean_server.mode != "op":
        pytest.skip("self-hosted sign-in")
    server, code = clean_server.server, clean_server.access_code
    clean_server.add_fault("http_500", path="/users", times=1)
    result = run_server_script(
        "from brontel.lib.login import login_with_access_code\n"
        f"first = login_with_access_code({server!r}, {code!r}, interactive=False)\n"
        "after_failure = sorted(req.params)\n"
        f"second = login_with_access_code({server!r}, {code!r}, interactive=False)\n"
        "report([first, after_failure, second, sorted(req.params)])\n")
    assert result.status == 0, result.stderr
    # The start-up's own sign-in used the one fault; the script's calls both succeed.
    warning = next(line for line in result.lines if "get user info request fail, err is: " in line)
    assert "{'code': 'SystemError', 'data': None, 'message': 'injected server error'}" in warning
    assert reported(result)[0] == [True, ["access_token"], True, ["access_token"]]


@pytest.fixture
def user_list_without_the_user():
    """A server whose token belongs to a user that its user list lacks."""
    answers = {"/api/users/generatetoken": {"code": "ok", "data": {"id": "tok-1", "userId": "u-1"}},
               "/api/users": {"code": "ok", "data": {"items": [{"id": "u-2", "username": "other"}]}}}

    class Handler(BaseHTTPRequestHandler):
        def answer(self):
            self.rfile.read(int(self.headers.get("Content-Length") or 0))
            body = json.dumps(answers.get(self.path.split("?")[0], {"code": "NotFound"})).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = answer

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def test_user_missing_from_the_user_list_fails_sign_in(clean_server, run_server_script, user_list_without_the_user):
    if clean_server.mode != "op":
        pytest.skip("self-hosted sign-in")
    result = run_server_script(
        "from brontel.lib.login import login_with_access_code\n"
        "from brontel.lib.cache import system_server_conf\n"
        "before = system_server_conf.token\n"
        f"ok = login_with_access_code({user_list_without_the_user!r}, 'code', interactive=False)\n"
        "report([ok, sorted(req.params), system_server_conf.token == before, req.base_url])\n")
    assert result.status == 0, result.stderr
    assert reported(result)[0] == [False, [], True, f"http://{user_list_without_the_user}/api"]


def test_interactive_sign_in_prints_the_welcome_lines_first(clean_server, run_server_script):
    port = free_port()
    result = run_server_script(
        "from brontel.lib.login import login_with_access_code\n"
        "from brontel.lib.errors import NetworkError\n"
        "try:\n"
        f"    login_with_access_code('127.0.0.1:{port}', 'code')\n"
        "except NetworkError as error:\n"
        "    report([type(error).__name__, error.url])\n")
    assert result.status == 0, result.stderr
    lines = result.lines
    connecting = next(i for i, line in enumerate(lines) if "connecting remote server" in line)
    assert lines[connecting].endswith(f" \x1b[36m connecting remote server: 127.0.0.1:{port} \x1b[0m")
    assert lines[connecting + 1].endswith(" \x1b[36m Welcome to Orvane Veradine, Enjoy Your Data Trip ! \x1b[0m")
    assert " CST " in lines[connecting]
    assert reported(result)[0] == ["NetworkError", f"http://127.0.0.1:{port}/api/users/generatetoken"]


def test_hosted_sign_in_without_a_server_uses_the_default_address(clean_server, run_server_script):
    result = run_server_script(
        "from brontel.lib.login import login_with_ak_sk, hosted_default_server\n"
        "answers = [login_with_ak_sk('k', 's', server, interactive=False) for server in ('127.0.0.1:3030', '', None)]\n"
        "report([answers, req.server == hosted_default_server, req.mode, req.ak])\n")
    assert result.status == 0, result.stderr
    assert reported(result)[0] == [[True, True, True], True, "cloud", "k"]


@pytest.mark.parametrize("server, expected", [
    ("127.0.0.1 3030", "malformed server address in the configuration file: '127.0.0.1 3030' (expected host:port)"),
    ("127.0.0.1:3030/api", "malformed server address in the configuration file: '127.0.0.1:3030/api'"),
])
def test_malformed_server_address_is_one_line(clean_server, run_zib, work_dir, home, write_config, server, expected):
    if clean_server.mode != "op":
        pytest.skip("self-hosted address form")
    write_config(home / ".brontel" / "config.ini", config_text(clean_server, server=server))
    script = work_dir / "script.py"
    script.write_text("print('script ran')\n")
    result = run_zib("-f", script)
    error_lines = [line for line in result.lines if "malformed server address" in line]
    assert len(error_lines) == 1 and expected in error_lines[0]
    assert error_lines[0].startswith("Error initializing command line mode: ")
    assert "Traceback" not in result.stdout + result.stderr
    assert "script ran" in result.stdout


def test_shell_start_signs_in_with_the_welcome_lines(clean_server, server_config, start_shell):
    shell = start_shell()
    before_prompt = shell.expect_exact(shell.PROMPT)
    assert f"\x1b[36m connecting remote server: {clean_server.server} \x1b[0m" in before_prompt
    assert "\x1b[36m Welcome to Orvane Veradine, Enjoy Your Data Trip ! \x1b[0m" in before_prompt
    shell.send_line("print(req.mode, sorted(req.params))")
    expected = "op ['access_token']" if clean_server.mode == "op" else "cloud []"
    shell.expect_exact(expected)
    assert shell.quit() == 0


def test_a_cookie_set_during_the_start_up_goes_with_every_later_request(clean_server, run_server_script):
    if clean_server.mode != "cloud":
        pytest.skip("the hosted server sets its session cookie on the first signed answer")
    from sandbox.app import SESSION_COOKIE

    result = run_server_script("report(req.get('/agent/agentCount').status_code)\n")
    assert result.status == 0, result.stderr
    entries = [entry for entry in clean_server.requests() if entry["kind"] == "http"]
    first_answer = min(entry["answered"] for entry in entries)
    later = [entry for entry in entries if entry["received"] > first_answer]
    assert len(later) >= 3  # the other start-up listings and the script's request
    assert all(SESSION_COOKIE in entry["cookies"] for entry in later), [
        (entry["path"], entry["cookies"]) for entry in later]
