"""Sign-in and users."""
from __future__ import annotations

import hmac

from aiohttp import web

from ..context import json_body, sandbox_of
from ..envelope import ApiError, ok
from .common import listing


async def generate_token(request: web.Request) -> web.Response:
    sandbox = sandbox_of(request)
    body = await json_body(request)
    code = body.get("accesscode")
    known = isinstance(code, str) and hmac.compare_digest(code.encode(), sandbox.settings.access_code.encode())
    # The access code belongs to the first user; an empty platform has nobody to sign in.
    user = next(iter(sandbox.store["users"].values()), None)
    if not known or user is None:
        raise ApiError("AccessCode.No.User", "no user has this access code", status=401)
    return ok(sandbox.issue_token(user["id"]))


async def users(request: web.Request) -> web.Response:
    return await listing(request, sandbox_of(request).store["users"].values())


ROUTES = [
    ("POST", "/users/generatetoken", generate_token),
    ("GET", "/users", users),
]
