"""Faults injected by tests: a delay, an HTTP 500, a body that is not JSON,
a WebSocket closed before the result, a dropped connection."""
from __future__ import annotations

import fnmatch
from dataclasses import dataclass, field
from itertools import count

KINDS = ("delay", "http_500", "not_json", "ws_close", "drop")


@dataclass
class Fault:
    id: int
    kind: str
    path: str = "*"
    method: str | None = None
    seconds: float = 0.0
    status: int = 200
    # How many more requests it hits; None for every one until cleared.
    times: int | None = None
    hits: int = field(default=0)
    # The error code an http_500 fault answers with.
    code: str = "SystemError"

    def matches(self, method: str, path: str) -> bool:
        if self.method and self.method.upper() != method.upper():
            return False
        return self.path == path or fnmatch.fnmatchcase(path, self.path)

    def describe(self) -> dict:
        return {"id": self.id, "kind": self.kind, "path": self.path, "method": self.method,
                "seconds": self.seconds, "status": self.status, "times": self.times, "hits": self.hits,
                "code": self.code}


def parse_fault(details: dict, fault_id: int) -> Fault:
    if not isinstance(details, dict):
        raise ValueError("a fault is a JSON object")
    kind = details.get("kind")
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}")
    path = details.get("path", "*")
    if not isinstance(path, str) or not path:
        raise ValueError("path must be a platform path such as /Task or * for all")
    try:
        seconds = float(details.get("seconds", 0))
        status = int(details.get("status", 500 if kind == "http_500" else 200))
        times = None if details.get("times") is None else int(details["times"])
    except (TypeError, ValueError):
        raise ValueError("seconds, status and times must be numbers") from None
    if seconds < 0 or (times is not None and times < 1) or not 100 <= status <= 599:
        raise ValueError("seconds must be >= 0, times >= 1 and status an HTTP status")
    code = details.get("code", "SystemError")
    if not isinstance(code, str) or not code:
        raise ValueError("code must be an error code such as SystemError")
    return Fault(fault_id, kind, path, details.get("method"), seconds, status, times, code=code)


class FaultSet:
    def __init__(self) -> None:
        self._faults: list[Fault] = []
        self._ids = count(1)

    def add(self, details: dict) -> Fault:
        fault = parse_fault(details, next(self._ids))
        self._faults.append(fault)
        return fault

    def take(self, method: str, path: str, kinds: tuple[str, ...] = KINDS) -> Fault | None:
        """The first fault for this request, counted as used."""
        for fault in self._faults:
            if fault.kind in kinds and fault.matches(method, path):
                fault.hits += 1
                if fault.times is not None and fault.hits >= fault.times:
                    self._faults.remove(fault)
                return fault
        return None

    def remove(self, fault_id: int) -> bool:
        before = len(self._faults)
        self._faults = [f for f in self._faults if f.id != fault_id]
        return len(self._faults) != before

    def clear(self) -> None:
        self._faults.clear()

    def describe(self) -> list[dict]:
        return [fault.describe() for fault in self._faults]
