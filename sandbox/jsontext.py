"""JSON text of answers, and records that keep theirs until they change."""
from __future__ import annotations

import json
from typing import Any


def dumps(value: Any) -> str:
    # Records never refer to themselves; skipping the cycle check and the
    # ASCII escaping makes large listings markedly cheaper to write.
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, check_circular=False)


def _forgetting(method):
    def changed(self, *args, **kwargs):
        self._text = None
        return method(self, *args, **kwargs)
    return changed


class CachedJson(dict):
    """A record that remembers its JSON text until one of its keys changes.

    Only top-level changes are seen: code that changes a nested value in
    place must assign the top-level key again.
    """

    __slots__ = ("_text",)

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._text = None

    def text(self) -> str:
        if self._text is None:
            self._text = dumps(self)
        return self._text

    __setitem__ = _forgetting(dict.__setitem__)
    __delitem__ = _forgetting(dict.__delitem__)
    __ior__ = _forgetting(dict.__ior__)
    update = _forgetting(dict.update)
    setdefault = _forgetting(dict.setdefault)
    pop = _forgetting(dict.pop)
    popitem = _forgetting(dict.popitem)
    clear = _forgetting(dict.clear)


def records_text(records: list) -> str:
    """The JSON texts of records joined by commas, reusing remembered texts."""
    if not any(isinstance(record, CachedJson) for record in records):
        return dumps(records)[1:-1]
    return ",".join(record.text() if isinstance(record, CachedJson) else dumps(record) for record in records)
