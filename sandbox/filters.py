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


# ---- row expressions of task stages ----------------------------------------
#
# A row filter stage holds a JavaScript expression such as
# `record.id > 2 && record.sex == 'male'`, and a source node may hold
# conditions {key, operator, value}. Both are read here into predicates over
# one row, with JavaScript's comparison rules: `==` converts a number text to
# a number, `===` does not, and a field the row lacks reads as undefined
# (every comparison with it is false except `!=`/`!==`). Only literals,
# `record.` fields, comparisons, `!`, `&&`, `||` and parentheses are read;
# anything else (calls, arithmetic, other names) raises ExpressionError.

UNDEFINED = _MISSING
CONDITION_OPERATORS = {1: ">", 2: ">=", 3: "<", 4: "<=", 5: "=="}
_TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
  | (?P<string>'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")
  | (?P<name>[A-Za-z_$][\w$]*)
  | (?P<op>===|!==|==|!=|>=|<=|&&|\|\||[<>!().\[\];-])
""", re.VERBOSE)
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "b": "\b", "f": "\f", "v": "\v"}
_WORDS = {"true": True, "false": False, "null": None, "undefined": UNDEFINED}
_EQUALITY = ("==", "!=", "===", "!==")
_RELATIONAL = ("<", "<=", ">", ">=")


class ExpressionError(ValueError):
    """An expression that the sandbox cannot evaluate."""


def _unquote(text: str) -> str:
    return re.sub(r"\\(.)", lambda m: _ESCAPES.get(m.group(1), m.group(1)), text[1:-1])


def _tokens(text: str) -> list[tuple[str, Any]]:
    found, at = [], 0
    while at < len(text):
        match = _TOKEN.match(text, at)
        if match is None:
            raise ExpressionError(f"unexpected {text[at]!r} at {at + 1}")
        kind, value = match.lastgroup, match.group()
        at = match.end()
        if kind == "number":
            found.append(("value", float(value) if any(c in value for c in ".eE") else int(value)))
        elif kind == "string":
            found.append(("value", _unquote(value)))
        elif kind == "name" and value in _WORDS:
            found.append(("value", _WORDS[value]))
        elif kind != "space":
            found.append((kind, value))
    while found and found[-1] == ("op", ";"):
        found.pop()
    return found


def js_number(value: Any) -> float:
    """JavaScript's ToNumber, NaN for what is not a number."""
    if value is None or value is False:
        return 0.0
    if value is True:
        return 1.0
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, str):
        text = value.strip()
        if not text:
            return 0.0
        try:
            return float(int(text, 16)) if text.lower().startswith("0x") else float(text)
        except ValueError:
            return float("nan")
    return float("nan")


def js_truthy(value: Any) -> bool:
    if value is UNDEFINED or value is None:
        return False
    if isinstance(value, (bool, str)):
        return bool(value)
    if isinstance(value, (int, float)):
        return value == value and value != 0  # NaN is false
    return True


def _primitive(value: Any) -> bool:
    return value is UNDEFINED or value is None or isinstance(value, (bool, int, float, str))


def js_strict_equals(left: Any, right: Any) -> bool:
    if isinstance(left, bool) or isinstance(right, bool):
        return isinstance(left, bool) and isinstance(right, bool) and left == right
    if isinstance(left, (int, float)) and isinstance(right, (int, float)):
        return left == right
    if left is UNDEFINED or right is UNDEFINED or left is None or right is None:
        return left is right
    if isinstance(left, str) and isinstance(right, str):
        return left == right
    return left is right


def js_loose_equals(left: Any, right: Any) -> bool:
    nothing = (UNDEFINED, None)
    if left in nothing or right in nothing:
        return (left in nothing) and (right in nothing)
    if not (_primitive(left) and _primitive(right)):
        return left is right
    if type(left) is type(right):
        return js_strict_equals(left, right)
    return js_number(left) == js_number(right)


def js_compare(operator: str, left: Any, right: Any) -> bool:
    """`<`, `<=`, `>`, `>=`: texts by their characters, anything else as numbers."""
    if not (_primitive(left) and _primitive(right)):
        return False
    if isinstance(left, str) and isinstance(right, str):
        a, b = left, right
    else:
        a, b = js_number(left), js_number(right)
        if a != a or b != b:
            return False
    return {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[operator]


def _compare(operator: str, left: Any, right: Any) -> bool:
    if operator == "==":
        return js_loose_equals(left, right)
    if operator == "!=":
        return not js_loose_equals(left, right)
    if operator == "===":
        return js_strict_equals(left, right)
    if operator == "!==":
        return not js_strict_equals(left, right)
    return js_compare(operator, left, right)


def _field(path: tuple[str, ...]) -> Callable[[Record], Any]:
    read = accessor(".".join(path)) if all("." not in part for part in path) else None

    def value(record: Record) -> Any:
        if read is not None:
            return read(record)
        current: Any = record
        for part in path:
            if not isinstance(current, dict) or part not in current:
                return UNDEFINED
            current = current[part]
        return current
    return value


class _Parser:
    """Recursive descent over the tokens; each rule returns a function of one row."""

    def __init__(self, text: str):
        self.items = _tokens(text)
        self.at = 0
        self.fields: list[str] = []

    def peek(self) -> tuple[str, Any] | None:
        return self.items[self.at] if self.at < len(self.items) else None

    def take(self, *ops: str) -> str | None:
        item = self.peek()
        if item is not None and item[0] == "op" and item[1] in ops:
            self.at += 1
            return item[1]
        return None

    def need(self, op: str) -> None:
        if self.take(op) is None:
            item = self.peek()
            raise ExpressionError(f"expected {op!r}, found {item[1] if item else 'the end'!r}")

    def whole(self) -> Callable[[Record], Any]:
        if not self.items:
            raise ExpressionError("the expression is empty")
        rule = self.either()
        if self.peek() is not None:
            raise ExpressionError(f"unexpected {self.peek()[1]!r}")
        return rule

    def either(self) -> Callable[[Record], Any]:
        left = self.both()
        while self.take("||"):
            right = self.both()
            left = (lambda a, b: lambda r: (lambda v: v if js_truthy(v) else b(r))(a(r)))(left, right)
        return left

    def both(self) -> Callable[[Record], Any]:
        left = self.equality()
        while self.take("&&"):
            right = self.equality()
            left = (lambda a, b: lambda r: (lambda v: b(r) if js_truthy(v) else v)(a(r)))(left, right)
        return left

    def equality(self) -> Callable[[Record], Any]:
        left = self.relational()
        while (op := self.take(*_EQUALITY)) is not None:
            right = self.relational()
            left = (lambda a, b, o: lambda r: _compare(o, a(r), b(r)))(left, right, op)
        return left

    def relational(self) -> Callable[[Record], Any]:
        left = self.unary()
        while (op := self.take(*_RELATIONAL)) is not None:
            right = self.unary()
            left = (lambda a, b, o: lambda r: js_compare(o, a(r), b(r)))(left, right, op)
        return left

    def unary(self) -> Callable[[Record], Any]:
        if self.take("!"):
            inner = self.unary()
            return lambda r: not js_truthy(inner(r))
        if self.take("-"):
            item = self.peek()
            if item is None or item[0] != "value" or isinstance(item[1], (bool, str)) or item[1] in (None, UNDEFINED):
                raise ExpressionError("'-' is read only before a number")
            self.at += 1
            return lambda r, v=-item[1]: v
        return self.primary()

    def primary(self) -> Callable[[Record], Any]:
        item = self.peek()
        if item is None:
            raise ExpressionError("the expression ends too early")
        kind, value = item
        if kind == "value":
            self.at += 1
            return lambda r, v=value: v
        if self.take("("):
            inner = self.either()
            self.need(")")
            return inner
        if kind == "name" and value == "record":
            self.at += 1
            return self.field()
        raise ExpressionError(f"cannot evaluate {value!r}")

    def field(self) -> Callable[[Record], Any]:
        path: list[str] = []
        while True:
            if self.take("."):
                item = self.peek()
                if item is None or item[0] != "name":
                    raise ExpressionError("a field name must follow 'record.'")
                self.at += 1
                path.append(item[1])
            elif self.take("["):
                item = self.peek()
                if item is None or item[0] != "value" or not isinstance(item[1], str):
                    raise ExpressionError("record[...] is read only with a quoted field name")
                self.at += 1
                self.need("]")
                path.append(item[1])
            else:
                break
        if not path:
            raise ExpressionError("'record' alone is not a field")
        if self.peek() == ("op", "("):
            raise ExpressionError(f"cannot call {'.'.join(path)}")
        self.fields.append(".".join(path))
        return _field(tuple(path))


class RowPredicate:
    """A compiled row test: call it with a row; `fields` are the fields it reads."""

    def __init__(self, test: Callable[[Record], bool], fields: list[str], text: str):
        self.test = test
        self.fields = fields
        self.text = text

    def __call__(self, record: Record) -> bool:
        return self.test(record)


def compile_expression(text: Any) -> RowPredicate:
    """A JavaScript row expression as a predicate; ExpressionError when it cannot be read."""
    if not isinstance(text, str):
        raise ExpressionError("the expression is not text")
    parser = _Parser(text)
    rule = parser.whole()
    return RowPredicate(lambda record: js_truthy(rule(record)), parser.fields, text)


def _condition_value(value: Any) -> Any:
    """A condition's value as typed: a number text is a number, quotes come off."""
    if not isinstance(value, str):
        return value
    text = value.strip()
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "'\"":
        return _unquote(text)
    if text in _WORDS:
        return _WORDS[text]
    number = js_number(text)
    if text and number == number and re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text):
        return int(number) if number.is_integer() and re.fullmatch(r"[+-]?\d+", text) else number
    return text


def compile_conditions(conditions: Any) -> RowPredicate:
    """A source node's conditions [{key, operator (1 >, 2 >=, 3 <, 4 <=, 5 =), value}], all of which must hold."""
    if not isinstance(conditions, list):
        raise ExpressionError("conditions must be a list")
    tests, fields, texts = [], [], []
    for condition in conditions:
        if not isinstance(condition, dict) or not isinstance(condition.get("key"), str) \
                or not condition["key"].strip():
            raise ExpressionError(f"a condition needs a field key: {condition!r}")
        try:
            operator = CONDITION_OPERATORS[int(condition.get("operator", 5))]
        except (KeyError, TypeError, ValueError):
            raise ExpressionError(f"unknown condition operator {condition.get('operator')!r}") from None
        key = condition["key"].strip()
        expected = _condition_value(condition.get("value"))
        read = _field(tuple(key.split(".")))
        tests.append(lambda r, read=read, o=operator, e=expected: _compare(o, read(r), e))
        fields.append(key)
        texts.append(f"{key} {operator} {condition.get('value')}")
    return RowPredicate(lambda record: all(test(record) for test in tests), fields, " && ".join(texts))
