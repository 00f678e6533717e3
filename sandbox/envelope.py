"""The {code, data, message} envelope of every platform answer."""
from __future__ import annotations

import json
from typing import Any

from aiohttp import web

OK = "ok"


def dumps(value: Any) -> str:
    # Records never refer to themselves; skipping the cycle check and the
    # ASCII escaping makes large listings markedly cheaper to write.
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, check_circular=False)


def json_response(body: Any, status: int = 200) -> web.Response:
    return web.Response(body=dumps(body).encode("utf-8"), status=status,
                        content_type="application/json", charset="utf-8")


def ok(data: Any = None, message: str = "") -> web.Response:
    return json_response({"code": OK, "data": data, "message": message})


def ok_listing(item_texts: list[str], total: int) -> web.Response:
    """A successful {items, total} answer assembled from records already in JSON."""
    text = '{"code":"ok","data":{"items":[' + ",".join(item_texts) + '],"total":' + str(total) + '},"message":""}'
    return web.Response(body=text.encode("utf-8"), content_type="application/json", charset="utf-8")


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
