"""Processing stages, lookups and flows rebuilt from stored tasks, against
the demo platform: the nodes each stage makes, the refusals of migrate
pipelines, the merge tree of a lookup flow as the server receives it, and
a stored flow loaded, shown and saved again without losing a byte."""
import json

import pytest

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

pytestmark = pytest.mark.parametrize("sandbox_mode", ["op"], indirect=True, scope="module")

PREAMBLE = """
from brontel import _native
import brontel.lib.pipeline as pipeline
_native.set_time_scale(0.02)
"""

# (stage call, JSON type of the node it adds, class the node is)
STAGES = [
    ("filter('id > 2')", "row_filter_processor", "Filter"),
    ("filter('id > 2', mode='delete')", "row_filter_processor", "Filter"),
    ("rowFilter('record.id > 2')", "row_filter_processor", "RowFilter"),
    ("exclude_type('String')", "field_mod_type_filter_processor", "TypeFilterNode"),
    ("rename_fields({'name': 'full_name'})", "field_rename_processor", "FieldRename"),
    ("renameField({'name': 'full_name'})", "field_rename_processor", "FieldRename"),
    ("filter_columns(['id', 'name'])", "js_processor", "ColumnFilter"),
    ("include('id', 'name')", "js_processor", "ColumnFilter"),
    ("exclude('email')", "js_processor", "ColumnFilter"),
    ("valueMap('flag', '1')", "js_processor", "ValueMap"),
    ("rename('name', 'full_name')", "js_processor", "Rename"),
    ("adjust_time(-3)", "date_processor", "TimeAdjust"),
    ("addTimeField()", "add_date_field_processor", "TimeAdd"),
    ("js('return record;')", "js_processor", "Js"),
    ("py('return record;')", "js_processor", "Js"),
    ("processor('return record;')", "js_processor", "Js"),
    ("add_field('flag', 'String', '1')", "js_processor", "Js"),
    ("flat_unwind('tags')", "unwind_processor", "Unwind"),
    ("embedded_unwind('tags')", "unwind_processor", "Unwind"),
    ("type_adjust([('id', 'String')], 'users')", "field_mod_type_processor", "TypeAdjust"),
]

STAGE_NODES = """
rows = []
for call, _, _ in STAGES:
    f = eval("Flow('s').read_from('mysql1.users')." + call)
    node = f.lines[-1]
    rows.append([len(f.lines), node.to_dict()['type'], node.class_name, f.stage.id == node.id,
                 f.dag.graph[f.sources[0].id] == [node.id], f.command[-1][0]])
out['rows'] = rows
"""


def test_each_stage_adds_its_node_and_links_it(run_demo_script):
    out, _ = run_demo_script("STAGES = " + repr(STAGES) + "\n" + STAGE_NODES, PREAMBLE)
    for (call, json_type, class_name), row in zip(STAGES, out["rows"]):
        assert row[:5] == [2, json_type, class_name, True, True], call


MIGRATE_REFUSALS = """
refused = ['filter("id > 2")', 'filter_columns(["id"])', 'include("id")', 'exclude("id")', 'rename("a", "b")',
           'js("return record;")', 'func("return record;")', 'py("return record;")', 'processor("x")',
           'add_field("a", "String")', 'add_fields([["a", "Long"]])', 'flat_unwind("a")', 'embedded_unwind("a")']
kept = ['rowFilter("a > 1")', 'exclude_type("String")', 'renameField({"a": "b"})', 'renameTable("p_", "_s")',
        'adjust_time(1)', 'addTimeField()', 'valueMap("a", "1")', 'union()']
out['refused'] = [len(eval("Pipeline('m').read_from('mysql1')." + call).lines) for call in refused]
out['kept'] = [len(eval("Pipeline('m').read_from('mysql1')." + call).lines) for call in kept]
out['merge'] = Pipeline('m').read_from('mysql1').merge(Pipeline('c').read_from('mysql1'))
table = Pipeline('m').read_from('mysql1').renameTable('p_', '_s', [['users', 'people']]).lines[-1].to_dict()
out['tables'] = {entry['originTableName']: entry['currentTableName'] for entry in table['tableNames']}
"""


def test_a_migrate_pipeline_refuses_record_stages(run_demo_script):
    out, result = run_demo_script(MIGRATE_REFUSALS, PREAMBLE)
    assert out["refused"] == [1] * 13
    assert out["kept"] == [2] * 8
    assert out["merge"] is None
    assert out["tables"]["users"] == "people" and out["tables"]["orders"] == "p_orders_s"
    assert "Flow updated" not in result.stdout


SCRIPTS = """
open('transform.js', 'w').write('record.x = 1;\\nreturn record;')
f = Flow('scripts').read_from('mysql1.users')
f.js('transform.js', pk=['id', 'tenant'])
f.js('return record;', declareScript='ZibModelDeclare.addField(zibTable, "a", "ZibString")', pk='id')
def shout(record, context):
    record['name'] = record['name'].upper()
    return record
f.py(shout)
f.add_fields([['a', 'Long'], ['b', 'Unknown', '2']])
out['nodes'] = [node.to_dict() for node in f.lines[1:]]
try:
    Flow('t').type_adjust([('id', 'String')], 'users')
except ValueError as error:
    out['no source'] = str(error)
try:
    Flow('k').read_from('mysql1.users').filter_columns([])
except ValueError as error:
    out['empty keep'] = str(error)
"""


def test_script_stages_build_their_scripts(run_demo_script):
    out, result = run_demo_script(SCRIPTS, PREAMBLE)
    from_file, keyed, python, fields = out["nodes"]
    assert from_file["script"] == "function process(record){\n\n\t// Enter you code at here\nrecord.x = 1;\nreturn record;}"
    assert from_file["declareScript"] == ("ZibModelDeclare.setPk(zibTable, 'id');\n"
                                          "ZibModelDeclare.setPk(zibTable, 'tenant');\n")
    assert keyed["declareScript"] == ('ZibModelDeclare.addField(zibTable, "a", "ZibString");\n'
                                      "ZibModelDeclare.setPk(zibTable, 'id');\n")
    code = "record['name'] = record['name'].upper()\nreturn record"
    assert python["type"] == "python_processor" and python["name"] == "Python"
    assert python["script"].endswith("# Enter you code at here\n" + code)
    assert code in result.stdout  # the code taken from the function is shown
    assert fields["declareScript"] == ("ZibModelDeclare.addField(zibTable, 'a', 'ZibNumber');\n"
                                       "ZibModelDeclare.addField(zibTable, 'b', 'ZibString');\n")
    assert fields["script"].endswith("record['b'] = 2;\nreturn record;}")
    assert out["no source"] == "source node not found"
    assert out["empty keep"] == "filter_columns needs at least one field to keep"


UNION = """
f = Flow('u').read_from('mysql1.users').union('pg1.users').write_to('pg1.users_all')
union = next(node for node in f.lines if node.class_name == 'UnionNode')
out['union'] = [union.class_name, f.dag.graph[f.sources[0].id], f.dag.graph[f.sources[1].id], union.id]
out['show'] = f.show()
g = Flow('u2').read_from('mysql1.users').union().read_from('pg1.users').union()
out['again'] = [g._union_node.id, g.dag.graph[g.sources[0].id] == g.dag.graph[g.sources[1].id]]
"""


def test_union_joins_both_sources_into_one_node(run_demo_script):
    out, _ = run_demo_script(UNION, PREAMBLE)
    name, first, second, union_id = out["union"]
    assert name == "UnionNode" and first == second == [union_id]
    assert out["show"] == ("Flow(u).read_from(mysql1.users).union(name=Union).read_from(pg1.users)"
                           ".union(name=Union).write_to(pg1.users_all)")
    assert out["again"][1] is True


LOOKUP = """
f = Flow('orders_view').read_from('mysql1.orders')
f.lookup('mysql1.users', path='user', relation=[('user_id', 'id')])
f.lookup('mysql1.order_items', path='items', type='array', relation=[('id', 'order_id')], filter='quantity > 1')
f.write_to('pg1.orders_view')
f.save()
out['ids'] = {'orders': f.sources[0].id, 'merge': f.mergeNode.id}
out['show'] = f.show()
out['pk'] = Source('mysql1', 'order_items').primary_key
"""


def test_a_lookup_flow_sends_its_merge_tree(run_demo_script, sandbox_server):
    out, _ = run_demo_script(LOOKUP, PREAMBLE)
    confirm = [entry["json"] for entry in sandbox_server.requests(kind="http")
               if entry["method"] == "PATCH" and entry["path"].startswith("/Task/confirm/")][-1]
    nodes = {node["id"]: node for node in confirm["dag"]["nodes"]}
    merge = nodes[out["ids"]["merge"]]
    by_table = {node.get("tableName"): node_id for node_id, node in nodes.items()}
    row_filter = next(node for node in nodes.values() if node["type"] == "row_filter_processor")
    expected = {
        "type": "merge_table_processor", "processorThreadNum": 1, "name": "主从合并",
        "mergeProperties": [{
            "children": [
                {"id": by_table["users"], "isArray": False, "joinKeys": [{"source": "id", "target": "user_id"}],
                 "mergeType": "updateWrite", "targetPath": "user", "arrayKeys": [], "children": [],
                 "tableName": "users", "enableUpdateJoinKeyValue": False},
                {"id": row_filter["id"], "isArray": True, "joinKeys": [{"source": "order_id", "target": "id"}],
                 "mergeType": "updateIntoArray", "targetPath": "items", "arrayKeys": out["pk"], "children": [],
                 "tableName": "order_items", "enableUpdateJoinKeyValue": False}],
            "id": out["ids"]["orders"], "isArray": False, "tableName": "orders", "mergeType": "updateOrInsert",
            "enableUpdateJoinKeyValue": False}],
        "id": out["ids"]["merge"], "elementType": "Node", "mergeMode": "main_table_first", "disable": False,
        "isTransformed": False, "catalog": "processor", "attrs": {"position": [0, 0]}}
    assert json.dumps(merge) == json.dumps(expected)
    edges = {(edge["source"], edge["target"]) for edge in confirm["dag"]["edges"]}
    merge_id = out["ids"]["merge"]
    assert {(out["ids"]["orders"], merge_id), (by_table["users"], merge_id), (row_filter["id"], merge_id),
            (by_table["order_items"], row_filter["id"]), (merge_id, by_table["orders_view"])} == edges
    assert out["show"] == ("Flow(orders_view).read_from(mysql1.orders)"
                           ".lookup(mysql1.users, path=user, relation=[['user_id', 'id']])"
                           ".lookup(mysql1.order_items, path=items, relation=[['id', 'order_id']], type=array, "
                           "arrayKeys=" + repr(out["pk"]) + ", filter={'query': 'quantity > 1', "
                           "'filterType': 'keep', 'name': 'Row Filter'})"
                           ".write_to(pg1.orders_view)")


EVERY_STAGE = """
f = (Flow('every_stage').read_from('mysql1.users', filter='id > 2')
     .filter('id > 3').rowFilter('record.id > 4', 'discard').exclude_type('Date')
     .rename_fields({'email': 'mail'}).filter_columns(['id', 'name', 'mail']).rename('name', 'full_name')
     .valueMap('flag', '1').adjust_time(2).addTimeField('seen_at').js('return record;').add_field('b', 'Long', '7')
     .flat_unwind('tags').type_adjust([('id', 'String')], 'users')
     .write_to('pg1.every_stage_copy'))
f.save()
out['show'] = f.show()
out['id'] = f.id
"""

RELOAD = """
f = Flow('every_stage')
out['show'] = f.show()
out['kinds'] = [node.class_name for node in f.lines]
out['stage'] = f.stage.class_name
f.save()
copied = f.copy()
out['copy'] = [type(copied).__name__, copied.show().split(').', 1)[1]]
out['started'] = f.start() is not False
out['completed'] = f.wait_status(['complete', 'running'], 60)
"""


def test_a_stored_flow_comes_back_whole(run_demo_script, sandbox_server):
    built, _ = run_demo_script(EVERY_STAGE, PREAMBLE)
    first = [entry["json"] for entry in sandbox_server.requests(kind="http")
             if entry["method"] == "PATCH" and entry["path"].startswith("/Task/confirm/")][-1]
    sandbox_server.clear_requests()
    # A new process: the flow is rebuilt from what the server stored.
    out, _ = run_demo_script(RELOAD, PREAMBLE)
    assert out["show"] == built["show"]
    assert out["stage"] == "TypeAdjust"
    # A copy comes back as a pipeline rebuilt from the copied task.
    assert out["copy"] == ["Pipeline", built["show"].split(").", 1)[1]]
    second = [entry["json"] for entry in sandbox_server.requests(kind="http")
              if entry["method"] == "PATCH" and entry["path"].startswith("/Task/confirm/")][0]
    assert json.dumps(second["dag"]) == json.dumps(first["dag"])
    assert json.dumps(second["nodes"]) == json.dumps(first["nodes"])
    assert json.dumps(second["edges"]) == json.dumps(first["edges"])
    assert out["started"] and out["completed"]


DATA_LOSS = """
f = Flow('kept_whole').read_from('mysql1.users').write_to('pg1.kept_whole')
f.save()
"""

SAVE_AGAIN = """
out['saved'] = Flow('kept_whole').save() is not None
"""


def test_saving_a_bound_flow_keeps_its_stored_graph(run_demo_script, sandbox_server):
    run_demo_script(DATA_LOSS, PREAMBLE)
    run_demo_script(SAVE_AGAIN, PREAMBLE)
    task = next(task for task in sandbox_server.admin("GET", "/state")["tasks"] if task["name"] == "kept_whole")
    assert len(task["dag"]["nodes"]) == 2 and len(task["dag"]["edges"]) == 1


DECLARED = """
f = Flow('declared').read_from('mysql1.users').filter('FILTER').write_to('pg1.declared')
out['saved'] = f.save() is f
out['lines'] = len(f.lines)
"""

EXTENDED = """
f = Flow('declared').filter('id < 900')
out['saved'] = f.save() is f
out['lines'] = len(f.lines)
"""


def test_a_flow_declared_again_replaces_its_stored_graph_and_one_extended_keeps_it(run_demo_script, sandbox_server):
    def stored():
        task = next(t for t in sandbox_server.admin("GET", "/state")["tasks"] if t["name"] == "declared")
        return task["dag"]

    run_demo_script(DECLARED.replace("FILTER", "id > 2"), PREAMBLE)
    # the same flow file run again, edited: its chain replaces the stored one, nothing is doubled
    out, _ = run_demo_script(DECLARED.replace("FILTER", "id > 5"), PREAMBLE)
    assert out == {"saved": True, "lines": 3}
    declared = stored()
    assert (len(declared["nodes"]), len(declared["edges"])) == (3, 2)
    assert "id > 5" in json.dumps(declared) and "id > 2" not in json.dumps(declared)
    # a stage added to the loaded flow extends what is stored
    out, _ = run_demo_script(EXTENDED, PREAMBLE)
    assert out == {"saved": True, "lines": 4}
    extended = stored()
    assert len(extended["nodes"]) == 4 and "id > 5" in json.dumps(extended) and "id < 900" in json.dumps(extended)


BAD_ARGUMENTS = """
cases = [lambda: Flow('a').write_to(1.5), lambda: Flow('a').read_from(5), lambda: Flow('a').read_from('mysql1.us\\ud800'),
         lambda: Flow('a').read_from('mysql1.us\\x00ers'), lambda: Flow('a').read_from('mysql1.users').filter(3),
         lambda: Flow('a').read_from('nosuch.users'), lambda: Source(5), lambda: Sink('pg1', 'users').set_init_thread(None),
         lambda: Flow('a').depend(['ok', 'x\\ud800'])]
rows = []
for case in cases:
    try:
        case()
        rows.append(['no error'])
    except Exception as error:
        rows.append([type(error).__mro__[1].__name__, isinstance(error, BrontelError), str(error)])
out['rows'] = rows
"""


def test_endpoints_and_stage_arguments_are_checked(run_demo_script):
    out, _ = run_demo_script(BAD_ARGUMENTS, PREAMBLE + "from brontel.lib.errors import BrontelError\n")
    rows = out["rows"]
    assert rows[0][2] == "write_to: sink must be a text, a connection or a node, not float"
    assert rows[1][2] == "read_from: source must be a text, a connection or a node, not int"
    assert "surrogate" in rows[2][2] and "NUL" in rows[3][2]
    assert rows[4][2] == "filter: query must be a text, not int"
    assert "no connection named 'nosuch'; show dbs lists them" in rows[5][2]
    assert rows[6][2] == "Source: connection must be a text, a connection or a connection variable, not int"
    assert rows[7][2] == "set_init_thread: t must be a number of threads, not None"
    assert "depend" in rows[8][2] and "surrogate" in rows[8][2]
    assert all(row[1] is True for row in rows)


LOOKUP_CACHES = """
f = Flow('caches').read_from('mysql1.orders')
f.lookup('mysql1.users', path='user', relation=[('user_id', 'id')])
f.lookup('mysql1.users', path='user', relation=[('user_id', 'id')])
out['reused'] = [len(f.mergeNode.to_dict()['mergeProperties'][0]['children']),
                 f._lookup_child('users_user_object') is not None]
f.enable_join_value_change()
f.lookup('mysql1.products', path='product', relation=[('product_id', 'id')])
f.lookup('mysql1.order_items', path='user.items', type='array', relation=[('id', 'order_id')])
children = f.mergeNode.to_dict()['mergeProperties'][0]['children']
out['join value'] = [child['enableUpdateJoinKeyValue'] for child in children]
out['nested'] = [child['tableName'] for child in children[0]['children']]
g = Flow('emptied').read_from('mysql1.orders').lookup('mysql1.users', path='user', relation=[('user_id', 'id')])
g.filter('id > 1')
g.lookup('mysql1.order_items', path='user.items', type='array', relation=[('id', 'order_id')])
out['after filter'] = [g._lookup_child('users_user_object') is None]
"""


def test_lookup_caches_reuse_children_and_nest_by_path(run_demo_script):
    out, _ = run_demo_script(LOOKUP_CACHES, PREAMBLE)
    assert out["reused"] == [1, True]
    assert out["join value"] == [False, True]
    assert out["nested"] == ["order_items"]
    assert out["after filter"] == [True]


STORED_LOOKUP = """
f = Flow('stored_lookup').read_from('mysql1.orders')
f.lookup('mysql1.users', path='user', relation=[('user_id', 'id')], js='return record;', filter='id > 1')
f.write_to('pg1.stored_lookup')
f.save()
out['show'] = f.show()
"""

STORED_LOOKUP_AGAIN = """
g = Flow('stored_lookup')
out['show'] = g.show()
out['cached'] = g._lookup_child('users_user_object') is not None
g.lookup('mysql1.users', path='user', relation=[('user_id', 'id')])
out['children'] = len(g.mergeNode.to_dict()['mergeProperties'][0]['children'])
"""


def test_a_stored_lookup_flow_comes_back_with_its_lookup_cache(run_demo_script):
    built, _ = run_demo_script(STORED_LOOKUP, PREAMBLE)
    again, _ = run_demo_script(STORED_LOOKUP_AGAIN, PREAMBLE)
    assert again["show"] == built["show"]
    assert "lookup(mysql1.users, path=user, relation=[['user_id', 'id']], js={" in built["show"]
    # The child reached through two processors is cached from its table node,
    # so a further lookup of it adds no second entry.
    assert again["cached"] is True and again["children"] == 1


REFUSED_CREATE = """
import time
started = time.monotonic()
f = Flow('refused_create').read_from('mysql1.users').write_to('pg1.refused_create')
out['start'] = [f.start(), f.id]
out['seconds'] = time.monotonic() - started
"""


def test_a_start_whose_save_failed_ends_at_once(run_demo_script, sandbox_server):
    sandbox_server.add_fault("http_500", "/Task", method="POST", times=1)
    out, result = run_demo_script(REFUSED_CREATE, PREAMBLE.replace("0.02", "1"))
    assert out["start"] == [False, None]
    assert out["seconds"] < 20  # not the 60 seconds of the wait for "running"
    assert result.stdout.count("save failed") == 1
    assert "failed to get job status" not in result.stdout


WAIT_LIMITS = """
f = Flow('limits').read_from('mysql1.users').write_to('pg1.limits')
f.save()
rows = []
for t in (float('nan'), -1):
    try:
        f.wait_status('running', t=t)
        rows.append('no error')
    except ValueError as error:
        rows.append(str(error))
out['refused'] = rows
import threading, _thread
timer = threading.Timer(1.5, _thread.interrupt_main)
timer.start()
try:
    f.wait_status('never', t=1e30)
    out['huge'] = 'ended'
except KeyboardInterrupt:
    out['huge'] = 'waited until interrupted'
"""


def test_wait_limits_huge_waits_and_nan_is_refused(run_demo_script):
    out, _ = run_demo_script(WAIT_LIMITS, PREAMBLE.replace("0.02", "1"))
    assert all("must be a number of seconds" in text for text in out["refused"]), out["refused"]
    assert out["huge"] == "waited until interrupted"


UNREADABLE_FUNCTION = """
namespace = {}
exec("def made(record, context):\\n    return record\\n", namespace)
try:
    Flow('fn').read_from('mysql1.users').py(namespace['made'])
except ValueError as error:
    out['error'] = str(error)
"""


def test_a_function_without_source_is_refused_clearly(run_demo_script):
    out, _ = run_demo_script(UNREADABLE_FUNCTION, PREAMBLE)
    assert out["error"].startswith("js: the source of <function made") and "cannot be read" in out["error"]


NO_STAGE_CALL = """
f = Flow('with_add_del').read_from('mysql1.users').write_to('pg1.with_add_del')
source, sink = f.sources[0], f.sinks[0]['sink']
added = FieldAddDel()
added.add_field('flag', 'String')
f.dag.delete_edge(source.id, sink.id)
f.dag.add_edge(source, added)
f.dag.add_edge(added, sink)
f.save()
out['show'] = Flow('with_add_del').show()
"""


def test_a_node_no_stage_call_makes_shows_as_a_comment_line(run_demo_script):
    out, _ = run_demo_script(NO_STAGE_CALL, PREAMBLE)
    assert out["show"] == ("(Flow(with_add_del)\n .read_from(mysql1.users)\n"
                           " # FieldAddDel '字段增删': no stage call makes it\n .write_to(pg1.with_add_del))")


RETRIED_START = """
f = Flow('retried').read_from('mysql1.users').write_to('pg1.retried')
try:
    f.start()
    out['first'] = 'no error'
except ValueError as error:
    out['first'] = type(error).__name__
out['second'] = [f.start() is f, len(f.id or '')]
"""


def test_a_start_retried_after_an_error_takes_the_task_id(run_demo_script, sandbox_server):
    sandbox_server.add_fault("not_json", "/Task/batchStart", times=1)
    out, _ = run_demo_script(RETRIED_START, PREAMBLE)
    assert out["first"] == "ResponseNotJson"
    assert out["second"] == [True, 24]


REFUSED_CONFIRM = """
f = Flow('refused_confirm').read_from('mysql1.users').write_to('pg1.refused_confirm')
out['saved'] = f.save()
"""


def test_a_refused_confirm_says_what_the_server_answered(run_demo_script, sandbox_server):
    sandbox_server.add_fault("http_500", "/Task/confirm/*", times=1)
    out, result = run_demo_script(REFUSED_CONFIRM, PREAMBLE)
    assert out["saved"] is False
    line = next(line for line in result.lines if "save failed" in line)
    assert "None" not in line


HELP = """
from brontel.lib.help_decorator import lib_methods_list
out['help'] = {h.name: [h.desc, h.args] for h in lib_methods_list()['Pipeline']}
"""


def test_stage_calls_have_their_help_entries(run_demo_script):
    out, _ = run_demo_script(HELP, PREAMBLE)
    assert out["help"]["filter"] == ["using simple query filter data", 'p.filter("id > 2 and sex=male")']
    assert out["help"]["merge"] == ["merge another pipeline", "p.merge($pipeline)"]
    assert out["help"]["processor"][1] == "p.processor()"
