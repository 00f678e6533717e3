"""Start and stop, the envelope, and sign-in in both server modes."""
import json
import signal
import ssl
import subprocess
import urllib.error
import urllib.request

import pytest

from sandbox.pytest_plugin import PYTHON, REPO_ROOT, SandboxServer


def start(*args):
    return subprocess.Popen([PYTHON, "-m", "sandbox", *args], cwd=REPO_ROOT, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_prints_loopback_port_then_stops_on_signal(signum):
    process = start("--port", "0", "--mode", "cloud", "--empty")
    line = process.stdout.readline()
    assert line.startswith("sandbox listening on 127.0.0.1:")
    assert int(line.split()[3].rsplit(":", 1)[1]) > 0
    process.send_signal(signum)
    assert process.wait(timeout=10) == 0
    process.stdout.close()
    process.stderr.close()


@pytest.mark.parametrize("args, status, message", [
    (["--mode", "hosted"], 2, "invalid choice"),
    (["--time-scale", "0"], 2, "time scale must be above 0"),
    (["--state", "/nonexistent/state.json"], 1, "No such file"),
])
def test_bad_start_options_give_a_clear_error(args, status, message):
    process = start("--port", "0", *args)
    _, errors = process.communicate(timeout=20)
    assert process.returncode == status
    assert message in errors
    assert "Traceback" not in errors


def test_state_file_seeds_records(tmp_path):
    state = tmp_path / "state.json"
    state.write_text(json.dumps({"users": [{"id": "a" * 24, "username": "seeded"}]}))
    server = SandboxServer("op", extra_args=["--state", str(state), "--empty"])
    try:
        assert [u["username"] for u in server.call("GET", "/users").data["items"]] == ["seeded"]
    finally:
        server.stop()


class TestSelfHosted:
    def test_token_for_access_code_then_user_list(self, sandbox_server):
        answer = sandbox_server.send("POST", sandbox_server.base_url + "/api/users/generatetoken",
                                     json.dumps({"accesscode": sandbox_server.access_code}))
        assert answer.status == 200 and answer.code == "ok"
        token, user_id = answer.data["id"], answer.data["userId"]
        users = sandbox_server.send("GET", f"{sandbox_server.base_url}/api/users?access_token={token}")
        assert set(users.json()) == {"code", "data", "message"}
        assert any(u["id"] == user_id and u["username"] == "admin" for u in users.data["items"])

    def test_unknown_access_code(self, sandbox_server):
        answer = sandbox_server.send("POST", sandbox_server.base_url + "/api/users/generatetoken",
                                     json.dumps({"accesscode": "wrong"}))
        assert answer.code == "AccessCode.No.User"

    @pytest.mark.parametrize("query, cookie", [("", None), ("?access_token=forged", None),
                                               ("?access_token={token}", "user_id=" + "f" * 24)])
    def test_requests_without_valid_token_get_401_envelope(self, sandbox_server, query, cookie):
        token = sandbox_server.sign_in()
        headers = {"Cookie": cookie} if cookie else {}
        answer = sandbox_server.send("GET", sandbox_server.base_url + "/api/Task" + query.format(token=token),
                                     headers=headers)
        assert answer.status == 401
        assert answer.code == "Unauthorized" and answer.json()["data"] is None

    def test_errors_are_envelopes(self, sandbox_server):
        assert (sandbox_server.call("GET", "/NoSuchThing").status, sandbox_server.call("GET", "/NoSuchThing").code) \
            == (404, "NotFound")
        assert sandbox_server.call("DELETE", "/Task").status == 405
        token = sandbox_server.sign_in()
        bad = sandbox_server.send("POST", f"{sandbox_server.base_url}/api/Task?access_token={token}", "{not json")
        assert (bad.status, bad.code) == (400, "InvalidJson")


def test_writes_the_client_configuration(tmp_path):
    process = start("--port", "0", "--empty", "--access-code", "a%b", "--write-config", str(tmp_path))
    try:
        port = process.stdout.readline().split()[3].rsplit(":", 1)[1]
        path = tmp_path / ".brontel" / "config.ini"
        assert path.read_text() == f"[backend]\nserver = 127.0.0.1:{port}\naccess_code = a%%b\n"
        assert (path.stat().st_mode & 0o777, path.parent.stat().st_mode & 0o777) == (0o600, 0o700)
    finally:
        process.terminate()
        process.communicate(timeout=10)


def test_serves_tls_when_given_a_certificate(tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    process = start("--port", "0", "--mode", "cloud", "--tls-cert", str(cert), "--tls-key", str(key),
                    "--write-config", str(tmp_path))
    try:
        port = process.stdout.readline().split()[3].rsplit(":", 1)[1]
        assert f"server = https://127.0.0.1:{port}\n" in (tmp_path / ".brontel" / "config.ini").read_text()
        context = ssl.create_default_context(cafile=str(cert))
        with pytest.raises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(f"https://127.0.0.1:{port}/ox/api/Task", context=context)
        assert refused.value.code == 401 and json.loads(refused.value.read())["code"] == "SignatureMissing"
    finally:
        process.terminate()
        process.communicate(timeout=10)
