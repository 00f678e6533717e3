"""Request signatures of the hosted mode.

The client signs its own query parameters (plus ts, nonce, signVersion and
accessKey) and the body text exactly as sent, with HMAC-SHA1 keyed by the
secret key. Query text that a caller wrote into the path itself comes before
those parameters in the URL and is not signed, so the server looks for the
signed run at the end of the query.
"""
from __future__ import annotations

import base64
import hashlib
import hmac
import time
from collections import OrderedDict
from urllib.parse import quote_plus

SIGNED_PARAMS = ("ts", "nonce", "signVersion", "accessKey")


def form_encode(text: str) -> str:
    return quote_plus(text, safe="~")


def string_to_sign(method: str, pairs: list[tuple[str, str]], body: str) -> str:
    encoded = sorted(((form_encode(n), form_encode(v)) for n, v in pairs), key=lambda p: p[0])
    text = method.upper() + ":" + "&".join(f"{n}={v}" for n, v in encoded) + ":"
    text = text.replace("*", "%2A").replace("%27", "%22").replace("+", "%20").replace("%7E", "~")
    return text + body


def sign(text: str, secret: str) -> str:
    digest = hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


def signed_pairs(method: str, pairs: list[tuple[str, str]], body: str,
                 access_key: str, secret: str, ts: int, nonce: str) -> list[tuple[str, str]]:
    """The query a signing client sends: its pairs, the signing pairs and sign."""
    full = list(pairs) + [("ts", str(ts)), ("nonce", nonce), ("signVersion", "1.0"),
                          ("accessKey", access_key)]
    return full + [("sign", sign(string_to_sign(method, full, body), secret))]


class SignatureError(Exception):
    def __init__(self, code: str, message: str):
        super().__init__(message)
        self.code = code
        self.message = message


class NonceCache:
    """Nonces seen within the time window; a repeat is a replay."""

    def __init__(self, window_seconds: float):
        self.window = window_seconds
        self._seen: OrderedDict[str, float] = OrderedDict()

    def remember(self, nonce: str, now: float) -> bool:
        while self._seen and next(iter(self._seen.values())) < now - 2 * self.window:
            self._seen.popitem(last=False)
        if nonce in self._seen:
            return False
        self._seen[nonce] = now
        return True


class Verifier:
    def __init__(self, keys: dict[str, str], window_seconds: float):
        self.keys = keys
        self.window = window_seconds
        self.nonces = NonceCache(window_seconds)

    def verify(self, method: str, pairs: list[tuple[str, str]], body: str,
               now: float | None = None) -> tuple[str, list[str]]:
        """Checks one request; returns its access key and the unsigned leading names."""
        now = time.time() if now is None else now
        values = dict(pairs)
        missing = [name for name in SIGNED_PARAMS + ("sign",) if not values.get(name)]
        if missing:
            raise SignatureError("SignatureMissing", "missing signature parameters: " + ", ".join(missing))
        if pairs[-1][0] != "sign":
            raise SignatureError("InvalidSignature", "sign must be the last query parameter")
        secret = self.keys.get(values["accessKey"])
        if secret is None:
            raise SignatureError("NotFoundAccessKey", "access key not found")
        if values["signVersion"] != "1.0":
            raise SignatureError("SignatureVersionNotSupported", "signVersion must be 1.0")
        try:
            ts_ms = int(values["ts"])
        except ValueError:
            raise SignatureError("InvalidTimestamp", "ts must be milliseconds since the epoch") from None
        if abs(now - ts_ms / 1000.0) > self.window:
            raise SignatureError("RequestExpired", "ts is outside the accepted time window")
        # Only a read may carry query text of its own path in front of the signed run.
        unsigned = self._match(method, pairs, body, secret, allow_unsigned=method.upper() == "GET")
        if unsigned is None:
            raise SignatureError("InvalidSignature", "signature does not match")
        if not self.nonces.remember(values["nonce"], now):
            raise SignatureError("NonceUsed", "nonce was already used")
        return values["accessKey"], unsigned

    @staticmethod
    def _match(method: str, pairs: list[tuple[str, str]], body: str, secret: str,
               allow_unsigned: bool) -> list[str] | None:
        given = pairs[-1][1]
        before = pairs[:-1]
        for start in range(len(before) + 1 if allow_unsigned else 1):
            signed = before[start:]
            if not all(any(n == name for n, _ in signed) for name in SIGNED_PARAMS):
                break
            expected = sign(string_to_sign(method, signed, body), secret)
            if hmac.compare_digest(expected, given):
                return [name for name, _ in before[:start]]
        return None
