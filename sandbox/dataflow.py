"""What a task's graph reads and writes: source tables, the stages rows pass, target tables.

A seeded table holds `tableAttr.rows` rows, generated from its fields and
the row number (`id` = 1..N, see schema.RowMaker), so every run reads the
same rows that the metadata and count endpoints report. A task's graph is
read into a Plan: each source table, the row tests of the stages between it
and a sink (source conditions, row filter expressions), and the target
tables. Running the plan writes into TableContent records, one per target
table, which the metadata listing and the agents' getData answer from.
"""
from __future__ import annotations

import itertools
import re
from dataclasses import dataclass, field
from typing import Callable, Iterable, Iterator

from . import records, schema
from .filters import ExpressionError, RowPredicate, compile_conditions, compile_expression
from .store import Store, iso_time

# Sink modes that start the target table over on a new run.
DROP_TABLE = "dropTable"
CLEAR_MODES = ("removeData", "truncateData", "clearData")
PASSING_STAGES = "scripts, field renames, adds and type changes pass every row"


# ---- table contents -----------------------------------------------------------

def rows_of(table: dict) -> int:
    attr = table.get("tableAttr")
    try:
        return max(int((attr or {}).get("rows") or 0), 0)
    except (TypeError, ValueError, AttributeError):
        return 0


def find_table(store: Store, connection_id: str, name: str) -> dict | None:
    for table in store.tables_of(connection_id):
        if table.get("original_name") == name and table.get("meta_type") != "database":
            return table
    return None


class GeneratedRows:
    """The rows of a seeded table: row number i is RowMaker(fields)(i)."""

    def __init__(self, fields: list[dict], count: int):
        self.fields = fields
        self.maker = schema.RowMaker(fields)
        self.total = count

    def count(self) -> int:
        return self.total

    def rows(self) -> Iterator[dict]:
        return (self.maker(index) for index in range(1, self.total + 1))

    def row(self, index: int) -> dict:
        return self.maker(index)


class Part:
    """The rows that one stream of one run wrote into a table.

    `read` source rows went through the stream's tests in the initial sync;
    `extra` holds the row numbers that change capture inserted and that passed.
    """

    def __init__(self, source, test: Callable[[dict], bool] | None):
        self.source = source
        self.test = test
        self.read = 0
        self.extra: list[int] = []

    def rows(self) -> Iterator[dict]:
        snapshot: Iterable[dict] = itertools.islice(self.source.rows(), self.read)
        if self.test is not None:
            snapshot = filter(self.test, snapshot)
        yield from snapshot
        for index in self.extra:
            yield self.source.row(index)


class TableContent:
    """The rows of a table that tasks wrote into.

    A table with a primary key holds one row per key (writes are upserts,
    the latest wins); one without holds every row written. A table that
    existed before keeps its rows unless the sink starts it over.
    """

    def __init__(self, fields: list[dict], base=None):
        self.fields = fields
        self.maker = schema.RowMaker(fields)
        self.columns = {str(f.get("field_name", "")).split(".")[0] for f in fields if isinstance(f, dict)}
        self.base = base
        self.parts: list[Part] = []
        self.keyed = bool(self.maker.keys)
        self.keys: set = set()
        self.loose = 0
        if base is not None:
            if self.keyed:
                self.keys = {self.maker.key(row) for row in base.rows()}
            else:
                self.loose = base.count()

    def count(self) -> int:
        return len(self.keys) if self.keyed else self.loose

    def add(self, row: dict | None, rows: int = 1) -> None:
        """Notes written rows (the row itself is needed only for a keyed table)."""
        if self.keyed:
            self.keys.add(self.maker.key(row))
        else:
            self.loose += rows

    def remove(self, row: dict) -> None:
        if self.keyed:
            self.keys.discard(self.maker.key(row))
        else:
            self.loose = max(self.loose - 1, 0)

    def _project(self, row: dict) -> dict:
        return {name: value for name, value in row.items() if name in self.columns}

    def rows(self) -> Iterator[dict]:
        sources = ([self.base] if self.base is not None else []) + list(self.parts)
        if not self.keyed:
            return (self._project(row) for source in sources for row in source.rows())
        latest: dict = {}
        for source in sources:
            for row in source.rows():
                key = self.maker.key(row)
                if key in self.keys:
                    latest[key] = row
        return (self._project(row) for row in latest.values())

    def row(self, index: int) -> dict:
        return self.maker(index)


class FrozenRows:
    """Rows taken once: a task that reads the table it writes reads it as it was."""

    def __init__(self, fields: list[dict], rows: list[dict]):
        self.fields = fields
        self.maker = schema.RowMaker(fields)
        self.items = rows

    def count(self) -> int:
        return len(self.items)

    def rows(self) -> Iterator[dict]:
        return iter(self.items)

    def row(self, index: int) -> dict:
        return self.maker(index)


def dataset_of(store: Store, connection_id: str, name: str):
    """The rows of a table: what tasks wrote into it, or its seeded rows; None when it does not exist."""
    content = store.contents.get((connection_id, name))
    if content is not None:
        return content
    table = find_table(store, connection_id, name)
    if table is None:
        return None
    return GeneratedRows(table.get("fields") or [], rows_of(table))


def sample(store: Store, connection_id: str, name: str, count: int) -> list[dict]:
    data = dataset_of(store, connection_id, name)
    return [] if data is None else list(itertools.islice(data.rows(), count))


# ---- the plan of a task ---------------------------------------------------------

@dataclass(eq=False)
class SourceTable:
    connection: dict
    name: str
    data: object | None
    count: int
    node_id: str = ""
    inserted: list = field(default_factory=list)  # row numbers change capture inserted, not yet deleted
    next_index: int = 0


@dataclass(eq=False)
class Stream:
    """The rows of one source table on their way through the stages."""
    source: SourceTable
    name: str
    tests: tuple = ()
    detail: bool = False  # a merge's detail table: merged into the main rows, not written as rows

    def passes(self, row: dict) -> bool:
        return all(test(row) for test in self.tests)

    def test(self) -> Callable[[dict], bool] | None:
        return self.passes if self.tests else None

    def moved(self, **changes) -> "Stream":
        values = {"source": self.source, "name": self.name, "tests": self.tests, "detail": self.detail}
        values.update(changes)
        return Stream(**values)


@dataclass(eq=False)
class Target:
    connection: dict
    name: str
    mode: str
    streams: list
    details: list
    content: TableContent | None = None
    parts: dict = field(default_factory=dict)  # id(stream) -> Part
    created: bool = False


class Plan:
    def __init__(self) -> None:
        self.sources: list[SourceTable] = []
        self.targets: list[Target] = []
        self.warnings: list[str] = []
        self.logged = 0  # warnings already written to the task's log
        self.opened = False

    def outlets(self, source: SourceTable) -> list[tuple[Target, Stream]]:
        """Every stream of the source with the target it reaches (detail streams included)."""
        return [(target, stream) for target in self.targets for stream in target.streams + target.details
                if stream.source is source]

    @property
    def row_total(self) -> int:
        return sum(source.count for source in self.sources)


def _names(value) -> list[str]:
    if isinstance(value, str):
        return [value] if value else []
    if isinstance(value, list):
        return [item for item in value if isinstance(item, str) and item]
    return []


def _label(node: dict) -> str:
    return str(node.get("name") or node.get("id") or node.get("type") or "stage")


def _order(nodes: dict, edges: list[tuple[str, str]]) -> list[str]:
    """Node ids with every node after the nodes that feed it (nodes in a cycle are left out)."""
    waiting = {node_id: 0 for node_id in nodes}
    for _, target in edges:
        waiting[target] += 1
    ready = [node_id for node_id in nodes if waiting[node_id] == 0]
    order = []
    while ready:
        node_id = ready.pop(0)
        order.append(node_id)
        for source, target in edges:
            if source == node_id:
                waiting[target] -= 1
                if waiting[target] == 0:
                    ready.append(target)
    return order


def build_plan(store: Store, task: dict) -> Plan:
    """Reads a task's graph into the tables it reads, the tests on the way and the tables it writes."""
    plan = Plan()
    dag = task.get("dag") if isinstance(task.get("dag"), dict) else {}
    nodes = {}
    for node in dag.get("nodes") or []:
        if isinstance(node, dict) and isinstance(node.get("id"), str) and node["id"] not in nodes:
            nodes[node["id"]] = node
    edges = [(e.get("source"), e.get("target")) for e in dag.get("edges") or []
             if isinstance(e, dict) and e.get("source") in nodes and e.get("target") in nodes
             and e.get("source") != e.get("target")]
    feeding = {node_id: [s for s, t in edges if t == node_id] for node_id in nodes}
    fed = {node_id: [t for s, t in edges if s == node_id] for node_id in nodes}
    outputs: dict[str, list[Stream]] = {}
    order = _order(nodes, edges)
    if len(order) < len(nodes):
        plan.warnings.append("The task's graph has a cycle; the stages in it were not run")
    for node_id in order:
        node = nodes[node_id]
        inputs = [stream for upstream in feeding[node_id] for stream in outputs.get(upstream, [])]
        if not feeding[node_id]:
            outputs[node_id] = _source_streams(store, plan, node)
        elif not fed[node_id]:
            outputs[node_id] = []
            _sink(store, plan, node, inputs)
        else:
            outputs[node_id] = _stage(plan, node, inputs, feeding[node_id], outputs)
    if not plan.sources:
        plan.warnings.append("The task has no source table: nothing is read")
    return plan


def _source_streams(store: Store, plan: Plan, node: dict) -> list[Stream]:
    connection = store.get("connections", node.get("connectionId"))
    if connection is None:
        return []
    known = [t for t in store.tables_of(connection["id"]) if t.get("meta_type") != "database"]
    if node.get("type") == "database":
        names = _names(node.get("tableNames"))
        if not names:
            names = [t["original_name"] for t in known if _selected(node, t["original_name"])]
    else:
        names = _names(node.get("tableName")) or _names(node.get("tableNames"))[:1]
    tests: tuple = ()
    conditions = node.get("conditions")
    if node.get("isFilter") and conditions:
        try:
            tests = (compile_conditions(conditions),)
        except ExpressionError as error:
            plan.warnings.append(f"Source {_label(node)}: the filter conditions were not evaluated ({error}); "
                                 "every row passes")
    streams = []
    for name in names:
        data = dataset_of(store, connection["id"], name)
        if data is None:
            plan.warnings.append(f"Table {name} does not exist in connection {connection['name']}: nothing is read "
                                 "from it")
        source = SourceTable(connection, name, data, data.count() if data is not None else 0, node.get("id", ""))
        source.next_index = source.count + 1
        plan.sources.append(source)
        stream = Stream(source, name, tests)
        _check_fields(plan, node, stream, tests)
        streams.append(stream)
    return streams


def _selected(node: dict, name: str) -> bool:
    expression = node.get("tableExpression")
    if not isinstance(expression, str) or not expression or node.get("migrateTableSelectType") != "expression":
        return True
    try:
        return re.fullmatch(expression, name) is not None
    except re.error:
        return True


def _check_fields(plan: Plan, node: dict, stream: Stream, tests: Iterable[RowPredicate]) -> None:
    data = stream.source.data
    if data is None:
        return
    columns = {str(f.get("field_name", "")) for f in data.fields if isinstance(f, dict)}
    tops = {name.split(".")[0] for name in columns}
    for test in tests:
        for name in test.fields:
            if name not in columns and name.split(".")[0] not in tops:
                plan.warnings.append(f"{_label(node)}: table {stream.source.name} has no field {name}; "
                                     f"record.{name} reads as undefined")


def _stage(plan: Plan, node: dict, inputs: list[Stream], upstream: list[str],
           outputs: dict[str, list[Stream]]) -> list[Stream]:
    kind = node.get("type")
    if kind == "row_filter_processor":
        try:
            test = compile_expression(node.get("expression"))
        except ExpressionError as error:
            plan.warnings.append(f"Row filter {_label(node)}: expression {node.get('expression')!r} was not "
                                 f"evaluated ({error}); every row passes")
            return inputs
        if str(node.get("action") or "retain").lower() == "discard":
            test = RowPredicate(lambda row, keep=test: not keep(row), test.fields, test.text)
        moved = [stream.moved(tests=stream.tests + (test,)) for stream in inputs]
        for stream in moved:
            if not stream.detail:
                _check_fields(plan, node, stream, [test])
        return moved
    if kind == "merge_table_processor":
        return _merge(node, upstream, outputs)
    if kind == "table_rename_processor":
        renames = {}
        for entry in node.get("tableNames") or []:
            if isinstance(entry, dict) and isinstance(entry.get("currentTableName"), str) \
                    and entry["currentTableName"]:
                for key in ("originTableName", "previousTableName"):
                    if isinstance(entry.get(key), str):
                        renames.setdefault(entry[key], entry["currentTableName"])
        prefix = node.get("prefix") if isinstance(node.get("prefix"), str) else ""
        suffix = node.get("suffix") if isinstance(node.get("suffix"), str) else ""
        return [stream.moved(name=renames.get(stream.name, prefix + stream.name + suffix)) for stream in inputs]
    # union_processor: the rows of all its inputs; scripts and field stages pass every row.
    return inputs


def _merge(node: dict, upstream: list[str], outputs: dict[str, list[Stream]]) -> list[Stream]:
    """A master-detail merge writes the main table's rows, one per main row.

    The main table is the first of `mergeProperties` (its `id` is the node
    that reads it, maybe a few stages up), else the first input.
    """
    inputs = [stream for other in upstream for stream in outputs.get(other, []) if not stream.detail]
    first = next((entry for entry in node.get("mergeProperties") or [] if isinstance(entry, dict)), {})
    main = [s for s in inputs if first.get("id") and first.get("id") in (s.source.node_id,)]
    if not main and first.get("id") in upstream:
        main = [s for s in outputs.get(first["id"], []) if not s.detail]
    if not main:
        main = [s for s in outputs.get(upstream[0], []) if not s.detail]
    return main + [stream.moved(detail=True) for other in upstream for stream in outputs.get(other, [])
                   if stream not in main]


def _sink(store: Store, plan: Plan, node: dict, inputs: list[Stream]) -> None:
    connection = store.get("connections", node.get("connectionId"))
    if connection is None:
        return
    rows = [stream for stream in inputs if not stream.detail]
    details = [stream for stream in inputs if stream.detail]
    mode = str(node.get("existDataProcessMode") or "keepData")
    if node.get("type") == "database":
        by_name: dict[str, list[Stream]] = {}
        for stream in rows:
            by_name.setdefault(stream.name, []).append(stream)
        for name, streams in by_name.items():
            plan.targets.append(Target(connection, name, mode, streams, details))
        return
    name = (_names(node.get("tableName")) or _names(node.get("tableNames"))[:1]
            or [rows[0].name if rows else ""])[0]
    if name:
        plan.targets.append(Target(connection, name, mode, rows, details))


# ---- writing --------------------------------------------------------------------

def _fields_of(streams: list[Stream]) -> list[dict]:
    fields, seen = [], set()
    for stream in streams:
        for record in (stream.source.data.fields if stream.source.data is not None else []):
            name = record.get("field_name") if isinstance(record, dict) else None
            if name and name not in seen:
                seen.add(name)
                fields.append(record)
    return fields


def open_targets(store: Store, plan: Plan, fresh: bool) -> int:
    """Makes each target table ready to take rows; returns how many tables were created.

    A fresh run (an initial sync) starts a table over when its sink says so
    (existDataProcessMode dropTable, removeData); otherwise rows are added to
    what the table holds.
    """
    created = 0
    if plan.opened:
        return 0
    plan.opened = True
    for source in plan.sources:
        if any(source.connection["id"] == t.connection["id"] and source.name == t.name for t in plan.targets) \
                and source.data is not None:
            source.data = FrozenRows(source.data.fields, list(source.data.rows()))
    for target in plan.targets:
        connection, key = target.connection, (target.connection["id"], target.name)
        table = find_table(store, connection["id"], target.name)
        fields = _fields_of(target.streams) or _fields_of(target.details)
        if table is None and not fields:
            plan.warnings.append(f"Nothing reaches table {target.name} of {connection['name']}: it is not created")
            continue
        if table is None or (fresh and target.mode == DROP_TABLE):
            table = _create_table(store, connection, target.name, fields, table)
            target.created = True
            created += 1
            content = store.contents[key] = TableContent(table["fields"])
        elif fresh and target.mode in CLEAR_MODES:
            content = store.contents[key] = TableContent(table.get("fields") or [])
        else:
            content = store.contents.get(key)
            if content is None:
                content = store.contents[key] = TableContent(table.get("fields") or [],
                                                             dataset_of(store, connection["id"], target.name))
        target.content = content
        for stream in target.streams:
            part = Part(stream.source.data if stream.source.data is not None else FrozenRows([], []),
                        stream.test())
            target.parts[id(stream)] = part
            content.parts.append(part)
        publish(store, target)
    return created


def _create_table(store: Store, connection: dict, name: str, fields: list[dict], old: dict | None) -> dict:
    if old is not None:
        store.remove("metadata", old["id"])
    record = records.table_records(store, connection, [name], source_fields=fields)[0]
    record["tableAttr"] = {"rows": 0}
    record = store.add("metadata", record)
    count = sum(1 for t in store.tables_of(connection["id"]) if t.get("meta_type") != "database")
    connection.update({"tableCount": count, "loadCount": count})
    return record


def publish(store: Store, target: Target) -> None:
    """Writes the target table's row count into its metadata record."""
    key = (target.connection["id"], target.name)
    if target.content is None or store.contents.get(key) is not target.content:
        return  # another run started the table over
    table = find_table(store, target.connection["id"], target.name)
    if table is None:
        return
    count = target.content.count()
    if rows_of(table) != count or "rows" not in (table.get("tableAttr") or {}):
        table["tableAttr"] = dict(table.get("tableAttr") or {}, rows=count)
        table["last_updated"] = iso_time()


def copy_rows(plan: Plan, source: SourceTable, rows: list[dict] | None, count: int) -> tuple[int, list[Target]]:
    """Sends `count` rows of the source (the next ones) through its streams; returns rows written and targets touched.

    `rows` may be None when no stream needs to see the rows themselves.
    """
    written, touched = 0, []
    for target, stream in plan.outlets(source):
        if stream.detail:
            continue
        part = target.parts.get(id(stream))
        if part is None:
            continue
        if rows is None:
            passed = count
            target.content.add(None, count)
        else:
            passed = 0
            for row in rows:
                if stream.passes(row):
                    passed += 1
                    if target.content.keyed:
                        target.content.add(row)
            if not target.content.keyed:
                target.content.add(None, passed)
        part.read += count
        written += passed
        touched.append(target)
    return written, touched


def needs_rows(plan: Plan, source: SourceTable) -> bool:
    return any(not stream.detail and (stream.tests or target.content is None or target.content.keyed)
               for target, stream in plan.outlets(source))


def change(plan: Plan, source: SourceTable, kind: str, pick: Callable[[int, int], int]) -> tuple[int, dict, list]:
    """One captured change on the source: (events read, events written by kind, targets touched).

    kind is "Insert" (a new row numbered after the others), "Update" (an
    existing row) or "Delete" (the latest row that change capture inserted).
    A change of a merge's detail table is written as an update of the main
    rows; a change that a stage's test drops is read but not written.
    """
    written = {"Insert": 0, "Update": 0, "Delete": 0}
    data = source.data
    if data is None:
        return 0, written, []
    if kind == "Insert":
        index = source.next_index
        source.next_index += 1
        source.inserted.append(index)
    elif kind == "Update":
        if source.count:
            index = pick(1, source.count)
        elif source.inserted:
            index = source.inserted[pick(0, len(source.inserted) - 1)]
        else:
            return 0, written, []
    else:
        if not source.inserted:
            return 0, written, []
        index = source.inserted.pop()
    row = data.row(index)
    touched = []
    for target, stream in plan.outlets(source):
        passes = stream.passes(row)
        if stream.detail:
            written["Update"] += 1 if passes else 0
            continue
        part = target.parts.get(id(stream))
        if part is None or target.content is None:
            continue
        if kind == "Insert" and passes:
            part.extra.append(index)
            target.content.add(row)
            written["Insert"] += 1
            touched.append(target)
        elif kind == "Update" and passes:
            written["Update"] += 1
        elif kind == "Delete" and index in part.extra:
            part.extra.remove(index)
            target.content.remove(row)
            written["Delete"] += 1
            touched.append(target)
    return 1, written, touched


def totals(store: Store, task: dict) -> tuple[int, int]:
    """Rows read and rows written by an initial sync of the task, without running it."""
    plan = build_plan(store, task)
    written = 0
    for target in plan.targets:
        for stream in target.streams:
            data = stream.source.data
            if data is None:
                continue
            written += sum(1 for row in data.rows() if stream.passes(row)) if stream.tests else data.count()
    return plan.row_total, written
