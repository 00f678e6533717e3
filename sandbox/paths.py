"""Where each server mode puts the platform's paths."""
from __future__ import annotations

OP_BASE = "/api"
# In hosted mode the agent and default-sink paths live under their own prefix.
HOSTED_AGENT_BASE = "/api/oxm"
HOSTED_BASE = "/ox/api"
HOSTED_AGENT_PATHS = {"/agent", "/mdb-instance-assigned", "/mdb-instance-assigned/connection", "/agent/agentCount"}
WS_PATHS = {"op": "/ws/agent", "cloud": "/ox/ws/agent"}


def base_for(mode: str, path: str) -> str:
    """The base in front of a platform path, as the client chooses it."""
    if mode == "op":
        return OP_BASE
    return HOSTED_AGENT_BASE if path in HOSTED_AGENT_PATHS else HOSTED_BASE


def platform_path(mode: str, path: str) -> str:
    """The request path without the mode's base, as the client wrote it."""
    bases = (OP_BASE,) if mode == "op" else (HOSTED_AGENT_BASE, HOSTED_BASE)
    for base in bases:
        if path.startswith(base + "/"):
            return path[len(base):]
    return path
