"""The {code, data, message} envelope of every platform answer."""
from __future__ import annotations

import json
from typing import Any

from aiohttp import web

from .jsontext import dumps, records_text

OK = "ok"
STREAM_CHUNK = 500


def json_response(body: Any, status: int = 200) -> web.Response:
    return web.Response(body=dumps(body).encode("utf-8"), status=status,
                        content_type="application/json", charset="utf-8")


async def ok_items(request: web.Request, items: list, total: int) -> web.StreamResponse:
    """A successful {items, total} answer; large ones are streamed, or served
    from the bytes rendered for the same request before (render_once)."""
    from .context import sandbox_of

    rendered = sandbox_of(request).rendered
    if rendered is not None:
        key = rendering_key(request)
        if key not in rendered:
            rendered[key] = ('{"code":"ok","data":{"items":[' + records_text(items) + '],"total":' + str(total)
                             + '},"message":""}').encode("utf-8")
        return web.Response(body=rendered[key], content_type="application/json", charset="utf-8")
    if len(items) > STREAM_CHUNK:
        return await stream_listing(request, items, total)
    return ok({"items": items, "total": total})


# Query parameters that differ between two asks for the same listing.
PER_REQUEST_PARAMS = {"access_token", "ts", "nonce", "signVersion", "accessKey", "sign"}


def rendering_key(request: web.Request) -> tuple:
    pairs = sorted((name, value) for name, value in request.rel_url.query.items() if name not in PER_REQUEST_PARAMS)
    return request.method, request.path, tuple(pairs)


def ok(data: Any = None, message: str = "") -> web.Response:
    return json_response({"code": OK, "data": data, "message": message})


async def stream_listing(request: web.Request, items: list, total: int) -> web.StreamResponse:
    """A successful {items, total} answer written in chunks, so that a listing
    of tens of megabytes never needs one buffer of that size."""
    response = web.StreamResponse(headers={"Content-Type": "application/json; charset=utf-8"})
    response.enable_chunked_encoding()
    await response.prepare(request)
    await response.write(b'{"code":"ok","data":{"items":[')
    for start in range(0, len(items), STREAM_CHUNK):
        text = records_text(items[start:start + STREAM_CHUNK])
        await response.write(((',' if start else '') + text).encode("utf-8"))
    await response.write(b'],"total":' + str(total).encode() + b'},"message":""}')
    await response.write_eof()
    return response


def fail(code: str, message: str, status: int = 400, data: Any = None) -> web.Response:
    return json_response({"code": code, "data": data, "message": message}, status=status)


class ApiError(Exception):
    """A refusal that a handler raises; the error middleware turns it into an envelope."""

    def __init__(self, code: str, message: str, status: int = 400, data: Any = None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.status = status
        self.data = data

    def response(self) -> web.Response:
        return fail(self.code, self.message, self.status, self.data)


def not_found(kind: str, ident: str) -> ApiError:
    return ApiError(f"{kind}.NotFound", f"{kind} {ident} not found", status=404)


def bad_request(message: str, code: str = "InvalidParameter") -> ApiError:
    return ApiError(code, message, status=400)


def parse_json(text: str, what: str, code: str, expect: type = dict) -> Any:
    """Parses client-sent JSON text, refusing it with a clear error when broken."""
    try:
        value = json.loads(text)
    except ValueError as error:
        raise bad_request(f"{what} is not valid JSON: {error}", code) from None
    if not isinstance(value, expect):
        raise bad_request(f"{what} must be a JSON {'object' if expect is dict else 'list'}", code)
    return value
