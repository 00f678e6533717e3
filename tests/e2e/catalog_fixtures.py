"""A small, fixed platform for the catalogue's end-to-end tests: every id is
known, so listings can be compared line by line."""
import copy
import json

import pytest

USER_ID = "ffffffffffffffffffff0001"
MYSQL1 = "c0000000000000000000a001"
MYDB = "c0000000000000000000a002"
PG1 = "c0000000000000000000a003"
WIDE = "c0000000000000000000a004"
NAMELESS = "c0000000000000000000a005"
RESERVED = "c0000000000000000000a006"
KEYWORD = "c0000000000000000000a007"
SYSTEM = "c0000000000000000000a008"

PEEK = [{"id": "query_by_advance_filter_function"}]


def _connection(record_id, name, day, **fields):
    record = {"id": record_id, "database_type": "MySQL", "createType": "User", "status": "ready",
              "last_updated": f"2026-01-{day:02d}T00:00:00.000Z", "loadFieldsStatus": "finished",
              "loadFieldErrMsg": "", "config": {"host": "127.0.0.1"}, "user_id": USER_ID}
    if name is not None:
        record["name"] = name
    record.update(fields)
    return {key: value for key, value in record.items() if value is not None}


CONNECTIONS = [
    # newest first: the server lists them in this order
    _connection(NAMELESS, None, 20),
    _connection(MYSQL1, "mysql1", 19, capabilities=PEEK),
    _connection(MYDB, "my-db", 18, status="invalid"),
    _connection(PG1, "pg1", 17, database_type="PostgreSQL", status=None),
    _connection(WIDE, "库存", 16, database_type="PostgreSQL"),
    _connection(RESERVED, "show_tables", 15),
    _connection(KEYWORD, "class", 14),
    _connection(SYSTEM, "system-store", 13, createType="System"),
]


def _field(name, data_type, primary=False, zib_type="ZibString", unique=False):
    return {"field_name": name, "data_type": data_type, "primaryKey": primary, "unique": unique,
            "zibType": zib_type}


USERS_FIELDS = [
    _field("id", "INT", primary=True, zib_type="ZibNumber", unique=True),
    _field("name", "VARCHAR(64)"),
    _field("address", "DOCUMENT", zib_type="ZibMap"),
    _field("address.city", "VARCHAR(32)"),
]


def _table(number, connection_id, name, meta_type="table", rows=12, fields=None):
    return {"id": f"{connection_id[:16]}{number:08d}", "original_name": name, "name": name,
            "meta_type": meta_type, "sourceType": "SOURCE", "is_deleted": False,
            "source": {"id": connection_id, "_id": connection_id},
            "fields": fields if fields is not None else [_field("id", "INT", primary=True, zib_type="ZibNumber")],
            "tableAttr": {"rows": rows}}


MYSQL1_TABLES = [
    _table(0, MYSQL1, "shop", meta_type="database"),
    _table(1, MYSQL1, "users", fields=USERS_FIELDS),
    _table(2, MYSQL1, "orders"),
    _table(3, MYSQL1, "products"),
    _table(4, MYSQL1, "order_items"),
    _table(5, MYSQL1, "audit_log"),
    _table(6, MYSQL1, "customer-notes"),
]
PG1_TABLES = [_table(1, PG1, "users", fields=USERS_FIELDS), _table(2, PG1, "accounts")]


def _task(number, name, status, sync_type="migrate", task_type="initial_sync", day=1):
    record = {"id": f"7a5c0000000000000000{number:04d}", "name": name, "status": status, "syncType": sync_type,
              "type": task_type, "last_updated": f"2026-02-{day:02d}T00:00:00.000Z", "user_id": USER_ID,
              "dag": {"nodes": [], "edges": []}}
    return {key: value for key, value in record.items() if value is not None}


TASKS = [
    _task(1, "orders_copy", "complete", day=3),
    _task(2, "users_sync", "running", sync_type="sync", task_type="initial_sync+cdc", day=2),
    _task(3, "broken", "error", day=1),
    _task(4, "draft_orders", None, sync_type=None, task_type=None, day=4),
]

MODULES = [
    {"id": "40d000000000000000000001", "name": "orders_api", "tableName": "orders", "basePath": "orders",
     "status": "active", "datasource": MYSQL1, "createAt": "2026-03-02T00:00:00.000Z", "user_id": USER_ID},
    {"id": "40d000000000000000000002", "name": "users_api", "tableName": "users", "basePath": "users",
     "status": "pending", "datasource": PG1, "createAt": "2026-03-01T00:00:00.000Z", "user_id": USER_ID},
]


def catalog_state(connectors, agents):
    return {"users": [{"id": USER_ID, "username": "admin"}],
            "connections": copy.deepcopy(CONNECTIONS),
            "metadata": copy.deepcopy(MYSQL1_TABLES + PG1_TABLES),
            "tasks": copy.deepcopy(TASKS),
            "modules": copy.deepcopy(MODULES),
            "connectors": connectors,
            "agents": agents}


# ---- console text -----------------------------------------------------------

COLOURS = {"info": "32", "notice": "34", "debug": "2", "warn": "33", "error": "31"}


def c(text, colour):
    """A value as the logger colours it."""
    return f"\x1b[1;{COLOURS[colour]}m{text}\x1b[0m"


def pad(text, width):
    """The listings' column padding: characters outside a narrow set count twice."""
    narrow = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$. #()',\\/")
    used = sum(1 if ch in narrow else 2 for ch in text)
    return text + " " * max(width - used, 0)


class LoggerLines:
    """Expected console lines: the logger pads each of its lines to the
    longest one so far (at most 180 characters); plain prints are not padded."""

    def __init__(self):
        self.lines = []
        self.max_len = 0

    def log(self, text):
        self.max_len = min(max(self.max_len, len(text)), 180)
        self.lines.append(text + " " * max(self.max_len - len(text), 0))
        return self

    def plain(self, text):
        self.lines.append(text)
        return self


# ---- fixtures ---------------------------------------------------------------

@pytest.fixture(scope="module")
def demo_parts(sandbox_server):
    """The demo platform's connectors and agents (full form schemas)."""
    sandbox_server.reset(demo=True)
    state = sandbox_server.admin("GET", "/state")
    return state["connectors"], state["agents"]


@pytest.fixture
def catalog_platform(sandbox_server, demo_parts):
    """The sandbox holding the fixed platform above, with no faults."""
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=False)
    sandbox_server.admin("POST", "/state", catalog_state(*demo_parts))
    return sandbox_server


@pytest.fixture
def sandbox_config(home, sandbox_server, write_config):
    """The default configuration, pointing at the module's sandbox."""
    if sandbox_server.mode == "op":
        text = f"[backend]\nserver = {sandbox_server.server}\naccess_code = {sandbox_server.access_code}\n"
    else:
        text = (f"[backend]\nserver = {sandbox_server.server}\nak = {sandbox_server.access_key}\n"
                f"sk = {sandbox_server.secret_key}\n")
    return write_config(home / ".brontel" / "config.ini", text)


@pytest.fixture
def run_catalog_script(run_zib, work_dir, sandbox_config):
    """Runs a script against the sandbox with `zib -f`."""

    def run(source, name="script.py"):
        script = work_dir / name
        script.write_text(source)
        return run_zib("-f", script)

    return run


@pytest.fixture
def run_demo_script(run_zib, work_dir, sandbox_server, sandbox_config):
    """run(body, preamble=""): runs a `zib -f` script on a fresh demo platform.
    The script starts with `from brontel.lib import *`, then `preamble`, and
    fills the dict `out` in `body`; returns (out, result)."""
    sandbox_server.clear_faults()
    sandbox_server.reset(demo=True)
    sandbox_server.clear_requests()

    def run(body, preamble=""):
        script = work_dir / "demo_script.py"
        script.write_text("import json\nfrom brontel.lib import *\n" + preamble + "\nout = {}\n" + body
                          + "\nprint('RESULT ' + json.dumps(out))\n")
        result = run_zib("-f", script)
        assert result.status == 0, result.stdout + result.stderr
        line = next(line for line in result.lines if line.startswith("RESULT "))
        return json.loads(line[len("RESULT "):]), result

    return run
