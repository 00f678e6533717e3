"""What tests make tasks and verification runs do once they are started.

A task behaviour is chosen by the task's name. It is looked up each time a
task starts, so it also holds for a task deleted and created again under the
same name:

- edit: the start is accepted, but the task is never scheduled and stays "edit";
- error: the task runs, then ends in error after `afterSeconds` of running;
- no_attrs: the task runs, but its record is served without "attrs".

One verification behaviour (InspectBehaviour) holds for every verification run
started after it is set: how long it waits and runs, its result, whether it is
ever seen running, or whether it makes a result record at all.
"""
from __future__ import annotations

from dataclasses import dataclass

EDIT, ERROR, NO_ATTRS = "edit", "error", "no_attrs"
KINDS = (EDIT, ERROR, NO_ATTRS)
DEFAULT_FAILURE_SECONDS = 2.0


@dataclass(frozen=True)
class TaskBehaviour:
    name: str
    behaviour: str
    # Simulated seconds of running before an injected failure (the error behaviour only).
    after_seconds: float | None = None

    def describe(self) -> dict:
        return {"name": self.name, "behaviour": self.behaviour, "afterSeconds": self.after_seconds}


def parse_behaviour(details) -> TaskBehaviour:
    if not isinstance(details, dict):
        raise ValueError("a task behaviour is a JSON object")
    name, behaviour = details.get("name"), details.get("behaviour")
    if not isinstance(name, str) or not name:
        raise ValueError("name must be the task's name")
    if behaviour not in KINDS:
        raise ValueError(f"behaviour must be one of {', '.join(KINDS)}")
    after = details.get("afterSeconds")
    if behaviour != ERROR:
        if after is not None:
            raise ValueError("afterSeconds applies to the error behaviour only")
        return TaskBehaviour(name, behaviour)
    if after is None:
        return TaskBehaviour(name, behaviour, DEFAULT_FAILURE_SECONDS)
    return TaskBehaviour(name, behaviour, _seconds(after, "afterSeconds"))


def _seconds(value, key: str) -> float:
    # JSON true and false would pass as numbers in Python.
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value < float("inf"):
        raise ValueError(f"{key} must be a number of simulated seconds, 0 or more")
    return float(value)


def _flag(value, key: str) -> bool:
    if not isinstance(value, bool):
        raise ValueError(f"{key} must be true or false")
    return value


INSPECT_RESULTS = ("passed", "failed")


def _result(value, key: str) -> str:
    if value not in INSPECT_RESULTS:
        raise ValueError(f"{key} must be one of {', '.join(INSPECT_RESULTS)}")
    return value


@dataclass(frozen=True)
class InspectBehaviour:
    """How a verification run goes; the defaults are those of a run no test has shaped."""
    # Simulated seconds from the start request until the result record is "running".
    start_seconds: float = 1.0
    # Simulated seconds from "running" to "done"; None: one more than the number of tables compared.
    run_seconds: float | None = None
    # "passed" or "failed"; None: passed unless the verified task is in error.
    result: str | None = None
    # The record goes from "scheduling" straight to "done", as a run too quick to be seen running.
    skip_running: bool = False
    # Starting the verification makes no result record at all.
    no_result: bool = False

    def describe(self) -> dict:
        return {"startSeconds": self.start_seconds, "runSeconds": self.run_seconds, "result": self.result,
                "skipRunning": self.skip_running, "noResult": self.no_result}


# Each key of the admin resource: its field and the check of its value (null keeps the default).
INSPECT_KEYS = {"startSeconds": ("start_seconds", _seconds), "runSeconds": ("run_seconds", _seconds),
                "result": ("result", _result), "skipRunning": ("skip_running", _flag),
                "noResult": ("no_result", _flag)}


def parse_inspect_behaviour(details) -> InspectBehaviour:
    if not isinstance(details, dict):
        raise ValueError("a verification behaviour is a JSON object")
    unknown = [key for key in details if key not in INSPECT_KEYS]
    if unknown:
        raise ValueError(f"unknown key {unknown[0]}; known: {', '.join(INSPECT_KEYS)}")
    fields = {}
    for key, value in details.items():
        field, check = INSPECT_KEYS[key]
        if value is not None:
            fields[field] = check(value, key)
    return InspectBehaviour(**fields)
