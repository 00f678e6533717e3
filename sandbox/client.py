"""A small synchronous client of a running sandbox, for tests and scripts.

It signs in the way the real client does (token in op mode, signed query in
cloud mode) and reaches the admin API.
"""
from __future__ import annotations

import json
import time
import urllib.error
import urllib.request
import uuid
from urllib.parse import quote, urlencode

from .paths import base_for
from .signing import signed_pairs

ADMIN_HEADER = "X-Sandbox-Admin"


class Answer:
    def __init__(self, status: int, text: str):
        self.status = status
        self.text = text

    def json(self):
        return json.loads(self.text)

    @property
    def data(self):
        return self.json().get("data")

    @property
    def code(self):
        return self.json().get("code")


class SandboxClient:
    def __init__(self, host: str, port: int, mode: str, access_code: str = "", access_key: str = "",
                 secret_key: str = "", admin_token: str = ""):
        self.host, self.port, self.mode = host, port, mode
        self.access_code, self.access_key, self.secret_key = access_code, access_key, secret_key
        self.admin_token = admin_token
        self.base_url = f"http://{host}:{port}"
        self._token: str | None = None
        self._user_id: str | None = None

    # ---- raw HTTP ------------------------------------------------------
    def send(self, method: str, url: str, body: str | None = None, headers: dict | None = None,
             timeout: float = 30) -> Answer:
        data = body.encode("utf-8") if body is not None else None
        request = urllib.request.Request(url, data=data, method=method, headers=dict(headers or {}))
        if body is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return Answer(reply.status, reply.read().decode("utf-8"))
        except urllib.error.HTTPError as error:
            return Answer(error.code, error.read().decode("utf-8"))

    # ---- platform ------------------------------------------------------
    def api_base(self, path: str) -> str:
        return self.base_url + base_for(self.mode, path)

    def sign_in(self) -> str:
        answer = self.send("POST", self.base_url + "/api/users/generatetoken",
                           json.dumps({"accesscode": self.access_code}))
        data = answer.data
        self._token, self._user_id = data["id"], data["userId"]
        return self._token

    def request_url(self, method: str, path: str, params: dict | list | None = None,
                    body_text: str = "") -> tuple[str, str]:
        """The full URL of a platform request, signed the mode's way, and its cookie header."""
        pairs = list(params.items()) if isinstance(params, dict) else list(params or [])
        cookie = ""
        if self.mode == "op":
            if self._token is None:
                self.sign_in()
            pairs = [("access_token", self._token)] + pairs
            cookie = f"user_id={self._user_id}"
        else:
            pairs = signed_pairs(method, pairs, body_text, self.access_key, self.secret_key,
                                 int(time.time() * 1000), str(uuid.uuid4()))
        query = urlencode([(n, str(v)) for n, v in pairs])
        joiner = "&" if "?" in path else "?"
        return self.api_base(path) + path + (joiner + query if query else ""), cookie

    def call(self, method: str, path: str, params: dict | list | None = None, body=None) -> Answer:
        """A platform request signed in the mode's way; `body` is sent as JSON."""
        text = None if body is None else json.dumps(body)
        url, cookie = self.request_url(method, path, params, text or "")
        return self.send(method, url, text, {"Cookie": cookie} if cookie else {})

    # ---- admin ---------------------------------------------------------
    def admin(self, method: str, path: str, body=None):
        answer = self.send(method, self.base_url + "/__admin" + path,
                           None if body is None else json.dumps(body), {ADMIN_HEADER: self.admin_token})
        if answer.status != 200:
            raise RuntimeError(f"admin {method} {path} failed: {answer.status} {answer.text}")
        return answer.data

    def seed(self, **details) -> dict:
        return self.admin("POST", "/seed", details)

    def add_fault(self, kind: str, path: str = "*", **options) -> dict:
        return self.admin("POST", "/faults", dict(options, kind=kind, path=path))

    def clear_faults(self) -> None:
        self.admin("DELETE", "/faults")

    def set_task_behaviour(self, name: str, behaviour: str, after_seconds: float | None = None) -> list[dict]:
        """What the task of that name does when started: "edit", "error" (after that many simulated
        seconds of running) or "no_attrs"; answers every behaviour set."""
        details = {"name": name, "behaviour": behaviour}
        if after_seconds is not None:
            details["afterSeconds"] = after_seconds
        return self.admin("POST", "/task-behaviours", details)

    def clear_task_behaviours(self, name: str | None = None) -> None:
        """Clears the behaviour of one task name, or every one."""
        self.admin("DELETE", "/task-behaviours" + ("" if name is None else "/" + quote(name, safe="")))

    def set_inspect_behaviour(self, start_seconds: float | None = None, run_seconds: float | None = None,
                              result: str | None = None, skip_running: bool = False,
                              no_result: bool = False) -> dict:
        """What every verification run started from now on does: simulated seconds until it is
        running and from then until done (None: the defaults), its result ("passed", "failed"),
        whether it skips "running", or whether it makes no result record; answers the behaviour set."""
        details = {"startSeconds": start_seconds, "runSeconds": run_seconds, "result": result,
                   "skipRunning": skip_running, "noResult": no_result}
        return self.admin("POST", "/inspect-behaviour", details)

    def clear_inspect_behaviour(self) -> None:
        """Verification runs started from now on run the default way."""
        self.admin("DELETE", "/inspect-behaviour")

    def render_once(self, on: bool = True) -> None:
        """Listings rendered once and then served as those bytes (benchmarks), or fresh again."""
        self.admin("POST" if on else "DELETE", "/render-once")

    def requests(self, path: str | None = None, since: int = 0, kind: str | None = None) -> list[dict]:
        query = urlencode({k: v for k, v in (("path", path), ("since", since), ("kind", kind)) if v})
        return self.admin("GET", "/requests" + ("?" + query if query else ""))

    def clear_requests(self) -> None:
        self.admin("DELETE", "/requests")

    def configure(self, **settings) -> dict:
        return self.admin("POST", "/settings", settings)

    def reset(self, demo: bool = True) -> dict:
        """Restores the demo data or empties the platform; tokens issued before are void."""
        self._token = None
        return self.admin("POST", "/reset", {"demo": demo})
