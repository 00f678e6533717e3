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
    if not isinstance(code, str) or not hmac.compare_digest(code.encode(), sandbox.settings.access_code.encode()):
        raise ApiError("AccessCode.No.User", "no user has this access code", status=401)
    user = sandbox.default_user()
    return ok(sandbox.issue_token(user["id"]))


async def users(request: web.Request) -> web.Response:
    return listing(request, sandbox_of(request).store["users"].values())


ROUTES = [
    ("POST", "/users/generatetoken", generate_token),
    ("GET", "/users", users),
]
