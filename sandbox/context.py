"""Everything one sandbox instance holds, shared by its handlers."""
from __future__ import annotations

import secrets
import time
from collections import OrderedDict

from aiohttp import web

from .envelope import ApiError, bad_request, parse_json
from .faults import FaultSet
from .filters import query_pairs
from .requestlog import RequestLog
from .settings import Settings
from .signing import Verifier
from .simulator import Simulator
from .store import Store

CONTEXT_KEY = "sandbox"
MAX_SESSIONS = 10000


class Sandbox:
    def __init__(self, settings: Settings, store: Store):
        self.settings = settings
        self.store = store
        self.simulator = Simulator(store, settings)
        self.verifier = Verifier({settings.access_key: settings.secret_key}, settings.signature_window_seconds)
        self.faults = FaultSet()
        self.requests = RequestLog(settings.request_log_size)
        # Hosted-mode sessions: cookie value -> access key, oldest first.
        self.sessions: OrderedDict[str, str] = OrderedDict()
        # Listing answers rendered once and served as those bytes again (benchmarks:
        # the server's share of a listing then stays out of the client's figures); None: off.
        self.rendered: dict[tuple, bytes] | None = None

    def start_demo_runs(self) -> None:
        """The demo's CDC task runs from the start, so that its numbers move."""
        task = self.store.find("tasks", name="mysql_to_pg")
        if task is not None and task.get("status") == "wait_start":
            self.simulator.start(task)

    def issue_token(self, user_id: str) -> dict:
        token = secrets.token_urlsafe(48)
        record = {"id": token, "userId": user_id, "ttl": int(self.settings.token_ttl_seconds),
                  "created": time.time()}
        self.store.tokens[token] = record
        return record

    def token_user(self, token: str | None) -> str | None:
        record = self.store.tokens.get(token or "")
        if record is None or time.time() - record["created"] > self.settings.token_ttl_seconds:
            return None
        return record["userId"]

    def open_session(self, access_key: str) -> str:
        cookie = secrets.token_urlsafe(32)
        self.sessions[cookie] = access_key
        if len(self.sessions) > MAX_SESSIONS:
            self.sessions.popitem(last=False)
        return cookie

    def default_user(self) -> dict:
        return next(iter(self.store["users"].values()), {"id": "", "username": ""})


def sandbox_of(request: web.Request) -> Sandbox:
    return request.app[CONTEXT_KEY]


def params(request: web.Request) -> dict[str, str]:
    """Query parameters by name; a later value of the same name wins."""
    return dict(query_pairs(request.rel_url.raw_query_string))


async def json_body(request: web.Request, expect: type = dict):
    text = await request.text()
    if not text.strip():
        raise bad_request("a JSON body is required", "InvalidJson")
    return parse_json(text, "body", "InvalidJson", expect)


def required_param(request: web.Request, name: str) -> str:
    value = params(request).get(name)
    if not value:
        raise ApiError("InvalidParameter", f"query parameter {name} is required")
    return value
