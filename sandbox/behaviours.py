"""What tests make a task do once it is started, chosen by the task's name.

A behaviour is looked up by name each time a task starts, so it also holds
for a task deleted and created again under the same name:

- edit: the start is accepted, but the task is never scheduled and stays "edit";
- error: the task runs, then ends in error after `afterSeconds` of running;
- no_attrs: the task runs, but its record is served without "attrs".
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
    # JSON true and false would pass as numbers in Python.
    if isinstance(after, bool) or not isinstance(after, (int, float)) or not 0 <= after < float("inf"):
        raise ValueError("afterSeconds must be a number of simulated seconds, 0 or more")
    return TaskBehaviour(name, behaviour, float(after))
