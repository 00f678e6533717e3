"""What the client sent, kept for tests to read back."""
from __future__ import annotations

import json
import time
from collections import deque
from itertools import count

# Values kept out of the log: they would put secrets on the admin API.
SECRET_QUERY = {"access_token"}
SECRET_KEYS = {"password", "database_password", "plain_password", "accesscode", "sk", "secretKey"}
REDACTED = "***"


def redact(value):
    if isinstance(value, dict):
        return {k: (REDACTED if k in SECRET_KEYS and v not in (None, "") else redact(v)) for k, v in value.items()}
    if isinstance(value, list):
        return [redact(item) for item in value]
    return value


def parse_json(text: str):
    if not text:
        return None
    try:
        return json.loads(text)
    except ValueError:
        return None


class RequestLog:
    def __init__(self, size: int):
        self._entries: deque = deque(maxlen=size)
        self._seq = count(1)

    def record(self, kind: str, method: str, path: str, query: list[tuple[str, str]], body: str,
               cookies: dict, headers: dict) -> dict:
        parsed = parse_json(body)
        redacted = redact(parsed)
        entry = {
            "seq": next(self._seq), "kind": kind, "method": method, "path": path,
            "query": [[n, REDACTED if n in SECRET_QUERY else v] for n, v in query],
            "json": redacted,
            # The exact text, unless it holds a secret.
            "body": body if redacted == parsed else None,
            "cookies": dict(cookies), "headers": headers, "status": None,
            # Seconds on the server's monotonic clock: when the request came
            # and when its answer was ready to go out.
            "received": time.monotonic(), "answered": None,
        }
        self._entries.append(entry)
        return entry

    def entries(self, path: str | None = None, since: int = 0, kind: str | None = None) -> list[dict]:
        return [e for e in self._entries
                if e["seq"] > since and (path is None or e["path"] == path) and (kind is None or e["kind"] == kind)]

    def clear(self) -> None:
        self._entries.clear()
