"""Task runs read the source tables' rows, write what passes the stages, and their targets appear."""
import json
import time

import pytest

from sandbox.filters import ExpressionError, compile_conditions, compile_expression

from .test_task_runs import connection, is_subsequence, logs, start, task, watch_statuses
from .util import wait_until

pytestmark = pytest.mark.sandbox(time_scale=50)

ROW = {"id": 3, "name": "name_3", "sex": "male", "age": 31, "score": 2.5, "code": "7", "empty": "",
       "none": None, "flag": True, "address": {"city": "Oslo", "zip": "0150"}, "created_at": "2026-01-04T03:00:00Z"}


@pytest.mark.parametrize("expression, expected", [
    ("record.id > 2", True),
    ("record.id > 3", False),
    ("record.id >= 3", True),
    ("record.id < 3", False),
    ("record.id <= 3", True),
    ("record.id == 3", True),
    ("record.id != 3", False),
    ("record.id === 3", True),
    ("record.id !== 3", False),
    ("record.id == '3'", True),          # == converts the text to a number
    ("record.id === '3'", False),        # === does not
    ("record.id != '3'", False),
    ("record.id !== '3'", True),
    ("record.code > 5", True),           # a number text compares as a number with a number
    ("record.code > '10'", True),        # two texts compare by their characters
    ("record.name == 'name_3'", True),
    ("record.name == \"name_3\"", True),
    ("record.name != 'other'", True),
    ("record.name > 'name_2'", True),
    ("record.created_at >= '2026-01-04'", True),
    ("record.score > 2.25", True),
    ("record.score > -1", True),
    ("record.id > 2 && record.sex == 'male'", True),
    ("record.id > 2 && record.sex == 'female'", False),
    ("record.id > 5 || record.sex == 'male'", True),
    ("record.id > 5 || record.sex == 'female'", False),
    ("(record.id > 5 || record.age > 30) && record.name == 'name_3'", True),
    ("record.id > 5 || record.age > 30 && record.name == 'x'", False),  # && binds tighter than ||
    ("!(record.id > 5)", True),
    ("record.address.city == 'Oslo'", True),
    ("record['address']['zip'] === '0150'", True),
    ("record.missing > 1", False),       # undefined: every comparison false...
    ("record.missing == 1", False),
    ("record.missing != 1", True),       # ...but the negated equalities
    ("record.missing == null", True),    # undefined == null
    ("record.missing === null", False),
    ("record.none == null", True),
    ("record.none === null", True),
    ("record.flag == true", True),
    ("record.flag == 1", True),
    ("record.flag === 1", False),
    ("record.empty == 0", True),
    ("record.flag", True),
    ("record.empty", False),
    ("  record.id > 2 ;", True),
])
def test_expression_cases(expression, expected):
    assert compile_expression(expression)(ROW) is expected


@pytest.mark.parametrize("expression", [
    "", "   ", "id > 2", "record", "record.id >", "record.id > 2 &&", "(record.id > 2", "record.id > 2)",
    "record.name.startsWith('n')", "record.id + 1 > 2", "record.id > 2 and record.age > 1",
    "Math.max(record.id, 1) > 2", "record.id = 3", "record.id > 2 ? true : false", "record.name == 'x",
    "function(){ return true }", None, 42,
])
def test_expressions_that_cannot_be_read(expression):
    with pytest.raises(ExpressionError):
        compile_expression(expression)


def test_an_expression_names_the_fields_it_reads():
    assert compile_expression("record.id > 2 && record.address.city == 'x'").fields == ["id", "address.city"]


@pytest.mark.parametrize("conditions, expected", [
    ([{"key": "id", "operator": 1, "value": "2"}], True),
    ([{"key": "id", "operator": 2, "value": "3"}], True),
    ([{"key": "id", "operator": 3, "value": "3"}], False),
    ([{"key": "id", "operator": 4, "value": 3}], True),
    ([{"key": "id", "operator": 5, "value": "3"}], True),
    ([{"key": "name", "operator": 5, "value": "'name_3'"}], True),
    ([{"key": "name", "operator": 5, "value": "name_3"}], True),
    ([{"key": "id", "operator": 1, "value": "2"}, {"key": "name", "operator": 5, "value": "'x'"}], False),
    ([{"key": "address.city", "operator": 5, "value": "\"Oslo\""}], True),
])
def test_source_conditions(conditions, expected):
    assert compile_conditions(conditions)(ROW) is expected


@pytest.mark.parametrize("conditions", [
    [{"key": "id", "operator": 9, "value": "2"}], [{"operator": 1, "value": "2"}], "id > 2", [None],
])
def test_conditions_that_cannot_be_read(conditions):
    with pytest.raises(ExpressionError):
        compile_conditions(conditions)


# ---- runs through the REST endpoints ---------------------------------------------

def node(record, table=None, node_id=None, **settings):
    made = {"id": node_id or f"n-{record['name']}-{table}-{time.monotonic_ns()}",
            "type": "table" if table else "database", "name": table or record["name"],
            "connectionId": record["id"], "databaseType": record["database_type"],
            "attrs": {"connectionName": record["name"]}}
    if table:
        made.update(tableName=table, tableNames=table)
    made.update(settings)
    return made


def stage(kind, **settings):
    return {"id": f"{kind}-{time.monotonic_ns()}", "type": kind, "name": kind, **settings}


def make_flow(server, name, chain, run_type="initial_sync", sync_type="sync", extra_edges=()):
    """A task whose nodes follow one another in `chain`, plus `extra_edges` (pairs of nodes, listed first)."""
    nodes = list(chain) + [n for pair in extra_edges for n in pair if n not in chain]
    edges = [{"source": a["id"], "target": b["id"]} for a, b in extra_edges]
    edges += [{"source": a["id"], "target": b["id"]} for a, b in zip(chain, chain[1:])]
    document = {"name": name, "syncType": sync_type, "type": run_type, "status": "edit",
                "dag": {"nodes": nodes, "edges": edges}}
    return server.call("POST", "/Task", body=document).data


def sample(server, record):
    """The task's latest measurement sample, every field of it."""
    query = {"tags": {"taskId": record["id"], "taskRecordId": record.get("taskRecordId"), "type": "task"},
             "type": "instant"}
    answer = server.call("POST", "/measurement/batch", body={"totalData": {"param": {"samples": {"data": query}}}})
    return answer.data["totalData"]["data"]["samples"]["data"]


def run_to(server, record, final=("complete", "error")):
    assert start(server, record["id"]).data == [{"id": record["id"], "code": "ok"}]
    return watch_statuses(server, record["id"], set(final))


def tables_of(server, connection_name):
    """The metadata listing of a connection, as zib's `use` + `show tables` reads it."""
    where = {"source.id": connection(server, connection_name)["id"], "meta_type": {"in": ["table", "collection"]}}
    items = server.call("GET", "/MetadataInstances", {"filter": json.dumps({"where": where})}).data["items"]
    return {item["original_name"]: item for item in items}


def count(server, connection_name, table):
    """A table's rows count as zib's `count` reads it (the agent's getData answer)."""
    answer = server.call("POST", "/proxy/call", body={
        "className": "QueryDataBaseDataService", "method": "getData",
        "args": [connection(server, connection_name)["id"], table]})
    assert answer.code == "ok", answer.json()
    return answer.data["tableInfo"]["numOfRows"], answer.data["sampleData"]


def test_a_filtered_flow_reads_every_row_and_writes_those_that_pass(sandbox_server):
    mysql, pg = connection(sandbox_server, "mysql1"), connection(sandbox_server, "pg1")
    source_rows, _ = count(sandbox_server, "mysql1", "users")
    assert source_rows == tables_of(sandbox_server, "mysql1")["users"]["tableAttr"]["rows"] == 1000
    assert "users_filtered" not in tables_of(sandbox_server, "pg1")
    record = make_flow(sandbox_server, "filtered-flow", [
        node(mysql, "users"), stage("row_filter_processor", expression="record.id > 2", action="retain"),
        stage("js_processor", script="return record;"), node(pg, "users_filtered")])
    seen = run_to(sandbox_server, record)
    assert seen[-1] == "complete" and is_subsequence(seen, ["scheduled", "wait_run", "running", "complete"])
    done = task(sandbox_server, record["id"])
    measured = sample(sandbox_server, done)[0]
    assert measured["inputInsertTotal"] == measured["snapshotRowTotal"] == 1000
    assert measured["outputInsertTotal"] == 998
    assert measured["tableTotal"] == measured["snapshotTableTotal"] == 1
    target = tables_of(sandbox_server, "pg1")["users_filtered"]
    source = tables_of(sandbox_server, "mysql1")["users"]
    assert [f["field_name"] for f in target["fields"]] == [f["field_name"] for f in source["fields"]]
    assert target["fields"][0]["data_type"] == "integer" and target["fields"][0]["primaryKey"] is True
    assert target["tableAttr"]["rows"] == 998
    rows, first = count(sandbox_server, "pg1", "users_filtered")
    assert rows == 998 and [row["id"] for row in first[:3]] == [3, 4, 5]
    messages = [e["message"] for e in logs(sandbox_server, done, ["INFO"])]
    assert any("1000 rows read, 998 rows written" in m for m in messages)
    totals = sandbox_server.call("POST", "/task/auto-inspect-totals", body={"id": record["id"]}).data
    assert totals["totals"] == 998
    # The table survives its connection's schema being loaded again.
    sandbox_server.call("PATCH", "/Connections/" + pg["id"], body={"name": "pg1"})
    wait_until(lambda: connection(sandbox_server, "pg1")["loadFieldsStatus"] == "finished"
               and "users_filtered" in tables_of(sandbox_server, "pg1"))
    assert count(sandbox_server, "pg1", "users_filtered")[0] == 998
    assert tables_of(sandbox_server, "pg1")["users_filtered"]["fields"][0]["field_name"] == "id"


def test_source_conditions_discard_and_unread_expressions(sandbox_server):
    mysql, mongo = connection(sandbox_server, "mysql1"), connection(sandbox_server, "mongo1")
    conditions = [{"key": "id", "operator": 2, "value": "101"}, {"key": "id", "operator": 4, "value": "600"}]
    record = make_flow(sandbox_server, "conditions-flow", [
        node(mysql, "users", isFilter=True, conditions=conditions),
        stage("row_filter_processor", expression="record.id <= 200 || record.id > 550", action="discard"),
        stage("row_filter_processor", expression="record.name.startsWith('name')", action="retain"),
        stage("field_rename_processor"), node(mongo, "users_window")])
    assert run_to(sandbox_server, record)[-1] == "complete"
    done = task(sandbox_server, record["id"])
    measured = sample(sandbox_server, done)[0]
    assert (measured["inputInsertTotal"], measured["outputInsertTotal"]) == (1000, 350)  # ids 201..550
    assert count(sandbox_server, "mongo1", "users_window")[0] == 350
    assert tables_of(sandbox_server, "mongo1")["users_window"]["meta_type"] == "collection"
    warnings = [e["message"] for e in logs(sandbox_server, done, ["WARN"])]
    unread = [m for m in warnings if "was not evaluated" in m]
    assert len(unread) == 1 and "startsWith" in unread[0] and "every row passes" in unread[0]


def test_a_migration_copies_each_table_under_its_new_name(sandbox_server):
    mysql, pg = connection(sandbox_server, "mysql1"), connection(sandbox_server, "pg1")
    renames = {"tableNames": [{"originTableName": "orders", "previousTableName": "orders",
                               "currentTableName": "m_orders"}], "prefix": "", "suffix": "_m"}
    record = make_flow(sandbox_server, "migrate-flow", [
        node(mysql, tableNames=["products", "orders"]), stage("table_rename_processor", **renames),
        node(pg)], sync_type="migrate")
    assert run_to(sandbox_server, record)[-1] == "complete"
    measured = sample(sandbox_server, task(sandbox_server, record["id"]))[0]
    mysql_tables = tables_of(sandbox_server, "mysql1")
    expected = mysql_tables["products"]["tableAttr"]["rows"] + mysql_tables["orders"]["tableAttr"]["rows"]
    assert measured["inputInsertTotal"] == measured["outputInsertTotal"] == measured["snapshotRowTotal"] == expected
    assert measured["tableTotal"] == measured["snapshotTableTotal"] == 2
    pg_tables = tables_of(sandbox_server, "pg1")
    assert pg_tables["m_orders"]["tableAttr"]["rows"] == mysql_tables["orders"]["tableAttr"]["rows"]
    # A table the list leaves out takes the prefix and suffix.
    assert pg_tables["products_m"]["tableAttr"]["rows"] == mysql_tables["products"]["tableAttr"]["rows"]
    assert count(sandbox_server, "pg1", "products_m")[1][0]["product_id"] == 1


def test_merge_writes_main_rows_and_union_all_inputs(sandbox_server):
    mysql, pg = connection(sandbox_server, "mysql1"), connection(sandbox_server, "pg1")
    main, detail = node(mysql, "users"), node(mysql, "orders")
    merge = stage("merge_table_processor", mergeProperties=[{"id": main["id"], "tableName": "users", "children": [
        {"id": detail["id"], "tableName": "orders", "mergeType": "updateIntoArray"}]}])
    sink = node(pg, "users_with_orders")
    # The main table passes a filter on its way; the detail table's edge comes first.
    first_hundred = stage("row_filter_processor", expression="record.id <= 100", action="retain")
    record = make_flow(sandbox_server, "merge-flow", [main, first_hundred, merge, sink],
                       extra_edges=[(detail, merge)])
    assert run_to(sandbox_server, record)[-1] == "complete"
    measured = sample(sandbox_server, task(sandbox_server, record["id"]))[0]
    orders = tables_of(sandbox_server, "mysql1")["orders"]["tableAttr"]["rows"]
    assert measured["inputInsertTotal"] == 1000 + orders and measured["outputInsertTotal"] == 100
    rows, first = count(sandbox_server, "pg1", "users_with_orders")
    assert rows == 100 and "email" in first[0]
    assert [f["field_name"] for f in tables_of(sandbox_server, "pg1")["users_with_orders"]["fields"]][:2] == \
        ["id", "name"]

    low, high = node(mysql, "users", isFilter=True, conditions=[{"key": "id", "operator": 4, "value": "10"}]), \
        node(mysql, "products")
    union = stage("union_processor")
    record = make_flow(sandbox_server, "union-flow", [low, union, node(pg, "union_rows")],
                       extra_edges=[(high, union)])
    assert run_to(sandbox_server, record)[-1] == "complete"
    measured = sample(sandbox_server, task(sandbox_server, record["id"]))[0]
    products = tables_of(sandbox_server, "mysql1")["products"]["tableAttr"]["rows"]
    assert measured["inputInsertTotal"] == 1000 + products and measured["outputInsertTotal"] == 10 + products
    # The target's key is both tables' keys (id, product_id): every row written is a row of it.
    assert count(sandbox_server, "pg1", "union_rows")[0] == 10 + products


def test_change_capture_counts_read_changes_and_writes_those_that_pass(sandbox_server):
    mysql, pg = connection(sandbox_server, "mysql1"), connection(sandbox_server, "pg1")
    record = make_flow(sandbox_server, "cdc-filter-flow", [
        node(mysql, "users"), stage("row_filter_processor", expression="record.id <= 1000", action="retain"),
        node(pg, "users_cdc_kept")], run_type="initial_sync+cdc")
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    running = task(sandbox_server, record["id"])
    wait_until(lambda: sample(sandbox_server, running)[0]["inputInsertTotal"] > 1020)
    sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "True"})
    watch_statuses(sandbox_server, record["id"], {"stop"})
    measured = sample(sandbox_server, running)[0]
    # Rows inserted by change capture get ids after 1000: read, never written.
    assert measured["outputInsertTotal"] == 1000 and measured["outputDeleteTotal"] == 0
    assert measured["inputDeleteTotal"] > 0 or measured["inputUpdateTotal"] > 0
    assert count(sandbox_server, "pg1", "users_cdc_kept")[0] == 1000

    record = make_flow(sandbox_server, "cdc-all-flow", [node(mysql, "products"), node(pg, "products_cdc_all")],
                       run_type="initial_sync+cdc")
    products = tables_of(sandbox_server, "mysql1")["products"]["tableAttr"]["rows"]
    start(sandbox_server, record["id"])
    wait_until(lambda: task(sandbox_server, record["id"]).get("syncStatus") == "CDC")
    running = task(sandbox_server, record["id"])
    wait_until(lambda: sample(sandbox_server, running)[0]["outputDeleteTotal"] > 0)
    sandbox_server.call("PUT", "/Task/batchStop", {"taskIds": record["id"], "force": "True"})
    watch_statuses(sandbox_server, record["id"], {"stop"})
    measured = sample(sandbox_server, running)[0]
    for kind in ("Insert", "Update", "Delete"):
        assert measured[f"input{kind}Total"] == measured[f"output{kind}Total"], kind
    assert measured["snapshotRowTotal"] == products and measured["outputInsertTotal"] > products
    written = measured["outputInsertTotal"] - measured["outputDeleteTotal"]
    assert count(sandbox_server, "pg1", "products_cdc_all")[0] == written
    assert tables_of(sandbox_server, "pg1")["products_cdc_all"]["tableAttr"]["rows"] == written


def test_a_confirmed_task_waits_for_its_start_and_a_started_one_runs_on_alone(sandbox_server):
    mysql, pg = connection(sandbox_server, "mysql1"), connection(sandbox_server, "pg1")
    record = make_flow(sandbox_server, "confirmed-only", [node(mysql, "users"), node(pg, "users_confirmed")])
    confirmed = sandbox_server.call("PATCH", "/Task/confirm/" + record["id"], body={"name": "confirmed-only"})
    assert confirmed.data["status"] == "wait_start"  # saved, not started: no agent takes it
    time.sleep(0.5)  # 25 simulated seconds
    assert task(sandbox_server, record["id"])["status"] == "wait_start"
    # Started, with nobody watching: it goes on to the end by itself.
    start(sandbox_server, record["id"])
    assert watch_statuses(sandbox_server, record["id"], {"complete", "error"})[-1] == "complete"
    assert count(sandbox_server, "pg1", "users_confirmed")[0] == 1000


def test_a_graph_without_a_readable_source_completes_with_nothing_read(sandbox_server):
    pg = connection(sandbox_server, "pg1")
    record = make_flow(sandbox_server, "nothing-flow", [
        node(connection(sandbox_server, "mysql1"), "no_such_table"), node(pg, "nothing_copied")])
    assert run_to(sandbox_server, record)[-1] == "complete"
    done = task(sandbox_server, record["id"])
    measured = sample(sandbox_server, done)[0]
    assert measured["inputInsertTotal"] == measured["outputInsertTotal"] == 0
    warnings = [e["message"] for e in logs(sandbox_server, done, ["WARN"])]
    assert any("no_such_table does not exist" in m for m in warnings)
    assert any("nothing_copied of pg1: it is not created" in m for m in warnings)
    assert "nothing_copied" not in tables_of(sandbox_server, "pg1")


def test_an_existing_target_keeps_its_rows_unless_the_sink_starts_it_over(sandbox_server):
    mysql, kafka = connection(sandbox_server, "mysql1"), connection(sandbox_server, "kafka1")
    before = count(sandbox_server, "kafka1", "users")[0]
    assert before == tables_of(sandbox_server, "kafka1")["users"]["tableAttr"]["rows"] == 1373
    filtered = {"isFilter": True, "conditions": [{"key": "id", "operator": 1, "value": "2"}]}
    record = make_flow(sandbox_server, "keep-flow", [node(mysql, "users", **filtered), node(kafka, "users")])
    assert run_to(sandbox_server, record)[-1] == "complete"
    assert sample(sandbox_server, task(sandbox_server, record["id"]))[0]["outputInsertTotal"] == 998
    assert sample(sandbox_server, task(sandbox_server, record["id"]))[0]["createTableTotal"] == 0
    assert count(sandbox_server, "kafka1", "users")[0] == 1373  # ids 3..1000 were there: written over
    record = make_flow(sandbox_server, "drop-flow", [
        node(mysql, "users", **filtered), node(kafka, "users", existDataProcessMode="dropTable")])
    assert run_to(sandbox_server, record)[-1] == "complete"
    assert sample(sandbox_server, task(sandbox_server, record["id"]))[0]["createTableTotal"] == 1
    rows, first = count(sandbox_server, "kafka1", "users")
    assert rows == tables_of(sandbox_server, "kafka1")["users"]["tableAttr"]["rows"] == 998 and first[0]["id"] == 3
