"""Query filters of the list operations: where, order, limit, skip, fields.

A filter arrives as JSON text in a query parameter. `where` holds field
conditions: plain values compare for equality (a list field matches when it
holds the value), dotted keys reach into nested objects, and an object value
holds operators ($ne, in, nin, like with options "i", gt, gte, lt, lte,
exists). "and" and "or" take lists of conditions.
"""
from __future__ import annotations

import re
from typing import Any, Callable, Iterable
from urllib.parse import parse_qsl

from .envelope import bad_request, parse_json

Record = dict
Predicate = Callable[[Record], bool]

_MISSING = object()


def query_pairs(raw_query: str) -> list[tuple[str, str]]:
    """The query's name/value pairs in order, form-decoded ("+" is a blank)."""
    return parse_qsl(raw_query, keep_blank_values=True)


def accessor(dotted: str) -> Callable[[Any], Any]:
    """A reader of one (possibly dotted) key, made once per filter."""
    if "." not in dotted:
        return lambda record: record.get(dotted, _MISSING) if isinstance(record, dict) else _MISSING
    parts = dotted.split(".")

    def read(record: Any) -> Any:
        value = record
        for part in parts:
            if isinstance(value, dict) and part in value:
                value = value[part]
            else:
                return _MISSING
        return value
    return read


def parse_filter_text(text: str | None, name: str = "filter") -> dict:
    if text is None or text == "":
        return {}
    return parse_json(text, name, "InvalidFilter")


def _equals(actual: Any, expected: Any) -> bool:
    if actual is _MISSING:
        return expected is None
    if isinstance(actual, list) and not isinstance(expected, list):
        return expected in actual
    return actual == expected


def _compile_like(pattern: Any, options: Any) -> re.Pattern:
    if not isinstance(pattern, str):
        raise bad_request("like needs a text pattern", "InvalidFilter")
    flags = re.IGNORECASE if isinstance(options, str) and "i" in options else 0
    try:
        return re.compile(pattern, flags)
    except re.error as error:
        raise bad_request(f"invalid like pattern {pattern!r}: {error}", "InvalidFilter") from None


def _ordering(op: str) -> Callable[[Any, Any], bool]:
    compare = {"gt": lambda a, b: a > b, "gte": lambda a, b: a >= b,
               "lt": lambda a, b: a < b, "lte": lambda a, b: a <= b}[op]

    def check(actual: Any, expected: Any) -> bool:
        try:
            return actual is not _MISSING and actual is not None and compare(actual, expected)
        except TypeError:
            return False
    return check


def _field_predicate(key: str, condition: Any) -> Predicate:
    read = accessor(key)
    if not isinstance(condition, dict):
        return lambda record: _equals(read(record), condition)
    checks: list[Callable[[Any], bool]] = []
    for op, operand in condition.items():
        name = op.lstrip("$")
        if name == "options":
            continue
        if name == "ne":
            checks.append(lambda v, o=operand: not _equals(v, o))
        elif name in ("in", "nin"):
            if not isinstance(operand, list):
                raise bad_request(f"{op} of {key} needs a list", "InvalidFilter")
            inside = (lambda v, o=operand: any(_equals(v, item) for item in o))
            checks.append(inside if name == "in" else (lambda v, f=inside: not f(v)))
        elif name in ("like", "regex", "regexp"):
            pattern = _compile_like(operand, condition.get("options"))
            checks.append(lambda v, p=pattern: isinstance(v, str) and p.search(v) is not None)
        elif name in ("gt", "gte", "lt", "lte"):
            checks.append(lambda v, f=_ordering(name), o=operand: f(v, o))
        elif name == "exists":
            checks.append(lambda v, o=bool(operand): (v is not _MISSING) == o)
        elif name == "eq":
            checks.append(lambda v, o=operand: _equals(v, o))
        else:
            raise bad_request(f"unknown operator {op!r} on {key}", "InvalidFilter")
    if len(checks) == 1:
        only = checks[0]
        return lambda record: only(read(record))
    return lambda record: all(check(read(record)) for check in checks)


def compile_where(where: Any) -> Predicate:
    if where is None or where == {}:
        return lambda record: True
    if not isinstance(where, dict):
        raise bad_request("where must be an object", "InvalidFilter")
    parts: list[Predicate] = []
    for key, condition in where.items():
        if key in ("and", "or"):
            if not isinstance(condition, list):
                raise bad_request(f"{key} needs a list of conditions", "InvalidFilter")
            subs = [compile_where(sub) for sub in condition]
            combine = all if key == "and" else any
            parts.append(lambda record, s=subs, c=combine: c(p(record) for p in s))
        else:
            parts.append(_field_predicate(key, condition))
    if len(parts) == 1:
        return parts[0]
    return lambda record: all(p(record) for p in parts)


def _sort(records: list[Record], field: str, descending: bool) -> None:
    read = accessor(field)
    values = [read(record) for record in records]
    if all(isinstance(value, str) for value in values):
        # The common case (names, ISO times) sorts on the plain text.
        order = sorted(range(len(records)), key=values.__getitem__, reverse=descending)
        records[:] = [records[i] for i in order]
    else:
        records.sort(key=_sort_key(read), reverse=descending)


def _sort_key(read: Callable[[Any], Any]) -> Callable[[Record], tuple]:
    def key(record: Record) -> tuple:
        value = read(record)
        if value is _MISSING or value is None:
            return (0, 0, "")
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            return (1, 1, str(value))
        return (1, 0, value)
    return key


def _order_terms(order: Any) -> list[tuple[str, bool]]:
    texts = order if isinstance(order, list) else [order]
    terms = []
    for text in texts:
        if not isinstance(text, str) or not text.strip():
            raise bad_request("order must be 'field ASC' or 'field DESC'", "InvalidFilter")
        words = text.split()
        direction = words[1].upper() if len(words) > 1 else "ASC"
        if len(words) > 2 or direction not in ("ASC", "DESC"):
            raise bad_request(f"invalid order {text!r}", "InvalidFilter")
        terms.append((words[0], direction == "DESC"))
    return terms


def _whole_number(value: Any, name: str) -> int | None:
    if value is None:
        return None
    try:
        number = int(value)
    except (TypeError, ValueError):
        raise bad_request(f"{name} must be a whole number", "InvalidFilter") from None
    if number < 0:
        raise bad_request(f"{name} must not be negative", "InvalidFilter")
    return number


def project(record: Record, fields: dict) -> Record:
    wanted = [name for name, keep in fields.items() if keep]
    if wanted:
        return {name: record[name] for name in wanted if name in record}
    dropped = {name for name, keep in fields.items() if not keep}
    return {name: value for name, value in record.items() if name not in dropped}


class Query:
    """One parsed filter, applied to an iterable of records."""

    def __init__(self, details: dict):
        self.details = details
        self.predicate = compile_where(details.get("where"))
        self.order = _order_terms(details["order"]) if details.get("order") else []
        self.limit = _whole_number(details.get("limit"), "limit")
        self.skip = _whole_number(details.get("skip", details.get("offset")), "skip") or 0
        fields = details.get("fields")
        if fields is not None and not isinstance(fields, dict):
            raise bad_request("fields must be an object of field names", "InvalidFilter")
        self.fields = fields or None

    @classmethod
    def from_text(cls, text: str | None) -> "Query":
        return cls(parse_filter_text(text))

    def matching(self, records: Iterable[Record]) -> list[Record]:
        found = [record for record in records if self.predicate(record)]
        # Later terms sort first so that the first term decides (stable sort).
        for field, descending in reversed(self.order):
            _sort(found, field, descending)
        return found

    def page(self, records: Iterable[Record]) -> tuple[list[Record], int]:
        """The page of matching records (projected) and the count of all matches."""
        found = self.matching(records)
        end = None if self.limit is None else self.skip + self.limit
        chosen = found[self.skip:end]
        if self.fields:
            chosen = [project(record, self.fields) for record in chosen]
        return chosen, len(found)
