"""Table layouts, field records and sample rows of the simulated databases."""
from __future__ import annotations

from typing import Any

# Field layouts: name, portable kind, primary key, unique.
TABLE_LAYOUTS: dict[str, list[tuple[str, str, bool, bool]]] = {
    "users": [("id", "int", True, True), ("name", "text", False, False),
              ("email", "text", False, True), ("age", "int", False, False),
              ("address", "document", False, False), ("address.city", "text", False, False),
              ("address.zip", "text", False, False), ("created_at", "datetime", False, False)],
    "orders": [("order_id", "int", True, True), ("user_id", "int", False, False),
               ("amount", "decimal", False, False), ("status", "text", False, False),
               ("created_at", "datetime", False, False)],
    "products": [("product_id", "int", True, True), ("name", "text", False, False),
                 ("price", "decimal", False, False), ("stock", "int", False, False)],
    "order_items": [("order_id", "int", True, False), ("line_no", "int", True, False),
                    ("product_id", "int", False, False), ("quantity", "int", False, False)],
    "audit_log": [("event", "text", False, False), ("at", "datetime", False, False)],
}
DEFAULT_TABLES = ["users", "orders", "products", "order_items", "audit_log"]

# The type text each database reports for a portable kind.
NATIVE_TYPES = {
    "mysql": {"int": "int", "text": "varchar(64)", "decimal": "decimal(10,2)",
              "datetime": "datetime", "document": "json"},
    "postgresql": {"int": "integer", "text": "character varying(64)", "decimal": "numeric(10,2)",
                   "datetime": "timestamp without time zone", "document": "jsonb"},
    "mongodb": {"int": "INT32", "text": "STRING", "decimal": "DECIMAL128",
                "datetime": "DATE_TIME", "document": "DOCUMENT"},
    "oracle": {"int": "NUMBER(10)", "text": "VARCHAR2(64)", "decimal": "NUMBER(10,2)",
               "datetime": "TIMESTAMP(6)", "document": "CLOB"},
}
ZIB_TYPES = {"int": "ZibNumber", "text": "ZibString", "decimal": "ZibNumber",
             "datetime": "ZibDateTime", "document": "ZibMap"}
SAMPLE_SIZE = 20


def _native(database_type: str, kind: str) -> str:
    return NATIVE_TYPES.get(database_type.lower(), {}).get(kind, kind.upper())


def layout_for(table: str, database_type: str) -> list[tuple[str, str, bool, bool]]:
    layout = TABLE_LAYOUTS.get(table, [("id", "int", True, True), ("name", "text", False, False),
                                       ("updated_at", "datetime", False, False)])
    if database_type.lower() != "mongodb":
        # Only documents nest; relational tables keep the parent as one column.
        layout = [field for field in layout if "." not in field[0]]
    return layout


def field_records(table: str, database_type: str, new_id) -> list[dict]:
    records = []
    for position, (name, kind, primary, unique) in enumerate(layout_for(table, database_type), 1):
        nested = "." in name
        records.append({
            "id": new_id(), "field_name": name, "original_field_name": name,
            "data_type": _native(database_type, kind), "zibType": ZIB_TYPES[kind],
            "primaryKey": primary, "primary_key_position": position if primary else 0,
            "unique": unique, "is_nullable": not primary, "columnPosition": position,
            "parent": name.rsplit(".", 1)[0] if nested else "", "comment": "", "source": "auto",
        })
    return records


def _value(kind: str, field: str, row: int) -> Any:
    if kind == "int":
        return row if field in ("id", "order_id", "product_id") else (row * 7) % 90 + 10
    if kind == "decimal":
        return round(row * 3.25 % 500 + 1, 2)
    if kind == "datetime":
        return f"2026-01-{row % 28 + 1:02d}T{row % 24:02d}:00:00Z"
    if field == "email":
        return f"user{row}@example.com"
    if field == "status":
        return ("paid", "shipped", "pending")[row % 3]
    return f"{field.rsplit('.', 1)[-1]}_{row}"


def _kind_of(name: str, zib_type: Any) -> str:
    kind = {"ZibNumber": "int", "ZibDateTime": "datetime", "ZibMap": "document"}.get(zib_type, "text")
    if name.endswith("amount") or name.endswith("price"):
        kind = "decimal"
    return kind


class RowMaker:
    """The deterministic row number `index` (1, 2, ...) of a table with these field records.

    Key columns named id, order_id or product_id hold the row number itself,
    so a table of N rows holds ids 1..N; nested fields are objects.
    """

    def __init__(self, fields: list[dict]):
        self.columns = []
        for record in fields or []:
            name = record.get("field_name") if isinstance(record, dict) else None
            if isinstance(name, str) and name:
                self.columns.append((name.split("."), name, _kind_of(name, record.get("zibType"))))
        self.keys = [record["field_name"] for record in fields or []
                     if isinstance(record, dict) and record.get("primaryKey") and record.get("field_name")]

    def __call__(self, index: int) -> dict:
        document: dict = {}
        for parts, name, kind in self.columns:
            target = document
            for part in parts[:-1]:
                child = target.get(part)
                if not isinstance(child, dict):
                    child = target[part] = {}
                target = child
            if kind == "document":
                if not isinstance(target.get(parts[-1]), dict):
                    target[parts[-1]] = {}
            else:
                target[parts[-1]] = _value(kind, name, index)
        return document

    def key(self, row: dict) -> tuple | None:
        """The row's primary key values, or None for a table without a key."""
        if not self.keys:
            return None
        return tuple(_read(row, name) for name in self.keys)


def _read(row: dict, dotted: str) -> Any:
    value: Any = row
    for part in dotted.split("."):
        value = value.get(part) if isinstance(value, dict) else None
    return value


def sample_rows(fields: list[dict], count: int) -> list[dict]:
    """Deterministic rows for a table's field records, nested fields as objects."""
    make = RowMaker(fields)
    return [make(row) for row in range(1, count + 1)]


def copy_fields(fields: list[dict], database_type: str, new_id) -> list[dict]:
    """A source table's field records as a table created in a database of another type."""
    copied = []
    for record in fields or []:
        name = record.get("field_name") if isinstance(record, dict) else None
        if not isinstance(name, str) or not name:
            continue
        if "." in name and database_type.lower() != "mongodb":
            continue  # only documents nest
        kind = _kind_of(name, record.get("zibType"))
        position = len(copied) + 1
        primary = bool(record.get("primaryKey"))
        copied.append({
            "id": new_id(), "field_name": name, "original_field_name": name,
            "data_type": _native(database_type, kind), "zibType": ZIB_TYPES[kind],
            "primaryKey": primary, "primary_key_position": record.get("primary_key_position") or 0 if primary else 0,
            "unique": bool(record.get("unique")), "is_nullable": not primary, "columnPosition": position,
            "parent": name.rsplit(".", 1)[0] if "." in name else "", "comment": "", "source": "auto",
        })
    return copied
