"""The aiohttp application: routing by server mode and the middlewares."""
from __future__ import annotations

import asyncio
import sys
import time
import traceback

from aiohttp import web

from . import seed
from .context import CONTEXT_KEY, Sandbox, params, sandbox_of
from .envelope import ApiError, fail
from .filters import query_pairs
from .paths import WS_PATHS, base_for, platform_path
from .routes import ROUTES, admin, agent_ws
from .settings import Settings
from .signing import SignatureError
from .store import Store

ADMIN_PREFIX = "/__admin"
SESSION_COOKIE = "oxm_session"
UNAUTHENTICATED = {("POST", "/users/generatetoken")}


def _is_admin(request: web.Request) -> bool:
    return request.path == ADMIN_PREFIX or request.path.startswith(ADMIN_PREFIX + "/")


def platform_only(middleware):
    """A middleware that leaves the admin API alone."""
    @web.middleware
    async def wrapped(request: web.Request, handler):
        if _is_admin(request):
            return await handler(request)
        return await middleware(request, handler)
    return wrapped


@platform_only
async def record_requests(request: web.Request, handler):
    sandbox = sandbox_of(request)
    entry = sandbox.requests.record(
        "ws" if request.path == WS_PATHS[sandbox.settings.mode] else "http", request.method,
        platform_path(sandbox.settings.mode, request.path), query_pairs(request.rel_url.raw_query_string),
        await request.text() if request.body_exists else "", dict(request.cookies),
        {name: request.headers[name] for name in ("Content-Type", "Cookie") if name in request.headers})
    request["log_entry"] = entry
    try:
        response = await handler(request)
    except BaseException:
        entry["status"] = "dropped"
        raise
    entry["status"] = response.status
    entry["answered"] = time.monotonic()
    return response


@platform_only
async def inject_faults(request: web.Request, handler):
    sandbox = sandbox_of(request)
    path = platform_path(sandbox.settings.mode, request.path)
    fault = sandbox.faults.take(request.method, path, ("delay", "http_500", "not_json", "drop"))
    if fault is None:
        return await handler(request)
    if fault.kind == "delay":
        await asyncio.sleep(fault.seconds)
        return await handler(request)
    if fault.kind == "http_500":
        return fail(fault.code, "injected server error", status=fault.status)
    if fault.kind == "not_json":
        return web.Response(text="<html><body><h1>502 Bad Gateway</h1></body></html>",
                            status=fault.status, content_type="text/html")
    request.transport.abort()
    raise asyncio.CancelledError()


@web.middleware
async def envelope_errors(request: web.Request, handler):
    try:
        return await handler(request)
    except ApiError as error:
        return error.response()
    except web.HTTPNotFound:
        return fail("NotFound", f"no such path: {request.method} {request.path}", status=404)
    except web.HTTPMethodNotAllowed:
        return fail("MethodNotAllowed", f"{request.method} is not allowed on {request.path}", status=405)
    except web.HTTPException:
        raise
    except asyncio.CancelledError:
        raise
    except Exception:  # a sandbox bug: answer like a server would, keep the trace on stderr
        traceback.print_exc(file=sys.stderr)
        return fail("SystemError", "internal server error", status=500)


@platform_only
async def authenticate(request: web.Request, handler):
    sandbox = sandbox_of(request)
    path = platform_path(sandbox.settings.mode, request.path)
    if sandbox.settings.mode == "op":
        if (request.method, path) not in UNAUTHENTICATED:
            _check_token(sandbox, request)
        return await handler(request)
    if path == WS_PATHS["cloud"] and request.cookies.get(SESSION_COOKIE) in sandbox.sessions:
        return await handler(request)
    access_key = _check_signature(sandbox, request, await request.text() if request.body_exists else "")
    response = await handler(request)
    if request.cookies.get(SESSION_COOKIE) not in sandbox.sessions and isinstance(response, web.Response):
        response.set_cookie(SESSION_COOKIE, sandbox.open_session(access_key), httponly=True, samesite="Strict")
    return response


def _check_token(sandbox: Sandbox, request: web.Request) -> None:
    user_id = sandbox.token_user(params(request).get("access_token"))
    if user_id is None:
        raise ApiError("Unauthorized", "a valid access_token is required", status=401)
    cookie_user = request.cookies.get("user_id")
    if cookie_user is not None and cookie_user != user_id:
        raise ApiError("Unauthorized", "the user_id cookie does not belong to the token", status=401)
    request["user_id"] = user_id


def _check_signature(sandbox: Sandbox, request: web.Request, body: str) -> str:
    pairs = query_pairs(request.rel_url.raw_query_string)
    try:
        access_key, unsigned = sandbox.verifier.verify(request.method, pairs, body)
    except SignatureError as error:
        raise ApiError(error.code, error.message, status=401) from None
    request["user_id"] = sandbox.default_user()["id"]
    if "log_entry" in request:
        request["log_entry"]["unsigned"] = unsigned
    return access_key


def create_app(settings: Settings, store: Store | None = None) -> web.Application:
    settings.validate()
    if store is None:
        store = Store()
        if settings.demo:
            seed.seed_demo(store)
        if settings.state_file:
            seed.load_state_file(store, settings.state_file)
    sandbox = Sandbox(settings, store)
    app = web.Application(middlewares=[record_requests, inject_faults, envelope_errors, authenticate],
                          client_max_size=64 * 1024 ** 2)
    app[CONTEXT_KEY] = sandbox
    for method, path, handler in ROUTES:
        app.router.add_route(method, base_for(settings.mode, path) + path, handler)
    app.router.add_get(WS_PATHS[settings.mode], agent_ws.channel)
    admin.register(app.router, ADMIN_PREFIX)
    app.on_startup.append(_start_demo_run)
    app.on_shutdown.append(_stop_runs)
    return app


async def _start_demo_run(app: web.Application) -> None:
    app[CONTEXT_KEY].start_demo_runs()


async def _stop_runs(app: web.Application) -> None:
    await app[CONTEXT_KEY].simulator.close()
