"""The processor node classes as scripts see them, one per row of the table
of node kinds: construction with defaults and arguments, isinstance along the
classes a kind counts as, the rows' methods, argument errors and rebuilding
through the node factory."""
import json

from catalog_fixtures import run_demo_script, sandbox_config  # noqa: F401

# (constructor call, class name, expected values of its JSON)
CONSTRUCTED = [
    ("Merge('src-1', 'orders', [('id', 'user_id')])", "Merge",
     {"type": "merge_table_processor", "name": "主从合并",
      "mergeProperties": [{"children": [], "id": "src-1", "isArray": False, "tableName": "orders",
                           "mergeType": "updateOrInsert", "enableUpdateJoinKeyValue": False}]}),
    ("Merge('src-2', 'users', [], mergeType='updateWrite', targetPath='user', isArray=True, arrayKeys=['id'], "
     "join_value_change=True, id='merge-1')", "Merge",
     {"id": "merge-1",
      "mergeProperties": [{"children": [], "id": "src-2", "isArray": True, "tableName": "users",
                           "mergeType": "updateOrInsert", "enableUpdateJoinKeyValue": True}]}),
    ("MergeNode('src-3', 'items', [['order_id', 'id']], 'updateIntoArray', 'items', True, ['sku'])", "MergeNode",
     {"id": "src-3", "isArray": True, "joinKeys": [{"source": "order_id", "target": "id"}],
      "mergeType": "updateIntoArray", "targetPath": "items", "arrayKeys": ["sku"], "children": [],
      "tableName": "items", "enableUpdateJoinKeyValue": False}),
    ("Filter('id > 2')", "Filter", {"action": "retain", "expression": "record.id > 2", "type": "row_filter_processor"}),
    ("Filter('id > 2', 'delete', name='f')", "Filter", {"action": "discard", "name": "f"}),
    ("RowFilter('record.a > 1')", "RowFilter", {"action": "retain", "expression": "record.a > 1",
                                               "name": "Row Filter"}),
    ("UnionNode()", "UnionNode", {"name": "Union", "concurrentNum": 2, "enableConcurrentProcess": False}),
    ("UnionNode(name='U', concurrentNum=3, id='u-1')", "UnionNode", {"id": "u-1", "name": "U", "concurrentNum": 3}),
    ("FieldAddDel()", "FieldAddDel", {"name": "字段增删", "operations": [], "type": "field_add_del_processor"}),
    ("TimeAdd()", "TimeAdd", {"dateFieldName": "created_at", "type": "add_date_field_processor"}),
]

CONSTRUCT = """
cases = {cases!r}
out['constructed'] = {{}}
for call in cases:
    node = eval(call)
    out['constructed'][call] = [node.class_name, node.to_dict()]
"""


def test_classes_constructed_with_defaults_and_arguments(run_demo_script):
    out, _ = run_demo_script(CONSTRUCT.format(cases=[call for call, _, _ in CONSTRUCTED]))
    for call, class_name, expected in CONSTRUCTED:
        made_class, document = out["constructed"][call]
        assert made_class == class_name, call
        for key, value in expected.items():
            assert document[key] == value, (call, key)
    merge_keys = ["type", "processorThreadNum", "name", "mergeProperties", "id", "elementType", "mergeMode",
                  "disable", "isTransformed", "catalog", "attrs"]
    assert list(out["constructed"][CONSTRUCTED[0][0]][1]) == merge_keys


CLASSES = """
import brontel.lib as lib
column, rename, merge = ColumnFilter(['a']), Rename('a', 'b'), Merge('s', 't', [])
out['isinstance'] = [isinstance(column, Filter), isinstance(column, ColumnFilter), isinstance(column, Js),
                     isinstance(rename, Js), isinstance(merge, MergeNode), isinstance(MergeNode('s', 't', []), Merge),
                     isinstance(Source('mysql1', 'users'), Filter), isinstance('text', Merge)]
out['issubclass'] = [issubclass(ColumnFilter, Filter), issubclass(Filter, ColumnFilter), issubclass(Merge, MergeNode)]
out['exports'] = [name in lib.__all__ for name in ('Merge', 'MergeNode', 'Filter', 'RowFilterType', 'Source')]
out['hand bound'] = [type(Source).__name__ != 'NodeClass', type(Merge).__name__]
out['row filter type'] = [RowFilterType.retain, RowFilterType.discard]
out['attributes'] = [merge.json_type, merge.command_entry, RowFilter('record.a > 1').command_entry,
                     merge.is_a('MergeNode'), merge.is_a('Filter')]
"""


def test_isinstance_follows_the_classes_a_kind_counts_as(run_demo_script):
    out, _ = run_demo_script(CLASSES)
    assert out["isinstance"] == [True, True, False, True, True, False, False, False]
    assert out["issubclass"] == [True, False, True]
    assert out["exports"] == [True, True, True, True, True]
    assert out["hand bound"] == [True, "NodeClass"]
    assert out["row filter type"] == ["retain", "discard"]
    assert out["attributes"] == ["merge_table_processor", None, "rowFilter(record.a > 1, rowFilterType=retain)",
                                 True, False]


METHODS = """
fields = FieldAddDel()
out['add del'] = [fields.add_field('age', 'Integer'), fields.delete_field(field='old')]
out['operations'] = fields.to_dict()['operations']
out['js'] = [Js('return record;', '', func_header=False).to_js(), Rename('a', 'b').to_declareScript()]
calc = FieldCalculate(table_name='t')
calc.update('total', 'a + b')
out['scripts'] = [(s['field'], s['script'], s['tableName']) for s in calc.to_dict()['scripts']]
connection_id = Source('mysql1', 'users').connectionId
adjust = TypeAdjust()
out['get'] = [adjust.get(connection_id, 'users'), adjust.get(connection_id, 'nosuch')]
"""


def test_methods_of_the_rows_and_the_rows_a_kind_counts_as(run_demo_script):
    out, result = run_demo_script(METHODS)
    assert out["add del"] == [None, None]
    assert out["operations"] == [{"field": "age", "op": "CREATE", "type": "Integer", "javaType": "Integer"},
                                 {"field": "old", "op": "REMOVE", "operand": True}]
    assert out["js"] == ["return record;", ""]
    assert out["scripts"] == [["total", "a + b", "t"]]
    assert out["get"] == [True, False]
    assert "table \x1b[1;31mnosuch\x1b[0m not found" in result.stdout


ERRORS = """
def error_of(call):
    try:
        call()
    except Exception as error:
        kind = next(t.__name__ for t in (TypeError, AttributeError, ValueError, KeyError) if isinstance(error, t))
        return [kind, str(error)]
    return None

merge = Merge('s', 't', [])
out['errors'] = [
    error_of(lambda: Merge()),
    error_of(lambda: Merge('s', 't', [], 'updateWrite', '', False, [], False, None, 'extra')),
    error_of(lambda: Filter('x', nosuch=1)),
    error_of(lambda: Merge('s', 't', 'id')),
    error_of(lambda: Merge(5, 't', [])),
    error_of(lambda: FieldAddDel().add_field()),
    error_of(lambda: merge.nosuch),
]
"""


def test_argument_errors_are_type_errors_naming_the_call(run_demo_script):
    out, _ = run_demo_script(ERRORS)
    assert out["errors"] == [
        ["TypeError", "Merge() missing 1 required positional argument: 'node_id'"],
        ["TypeError", "Merge() takes 9 positional arguments but 10 were given"],
        ["TypeError", "Filter() got an unexpected keyword argument 'nosuch'"],
        ["TypeError", "Merge() argument 'association' must be a list of (source, target) field pairs, "
                      "like [('id', 'id')]"],
        ["TypeError", "Merge() argument 'node_id' must be a text, not 5"],
        ["TypeError", "FieldAddDel.add_field() missing 1 required positional argument: 'field'"],
        ["AttributeError", "'Merge' object has no attribute 'nosuch'"],
    ]


STORED_MERGE = {"id": "merge-9", "type": "merge_table_processor", "name": "主从合并", "custom": {"kept": [1, None]},
                "mergeProperties": [{"id": "src-orders", "tableName": "orders", "mergeType": "updateOrInsert",
                                     "isArray": False, "children": [
                                         {"id": "src-users", "tableName": "users", "mergeType": "updateWrite",
                                          "isArray": False, "targetPath": "user", "uiHint": "x",
                                          "joinKeys": [{"source": "id", "target": "user_id"}]}]}]}

TO_INSTANCE = """
stored = json.loads({stored!r})
merge = Merge.to_instance(stored)
out['merge'] = [merge.class_name, isinstance(merge, Merge), json.dumps(merge.to_dict()) == json.dumps(stored),
                merge.id, MergeNode.to_instance(stored).class_name]
union = UnionNode(name='U')
again = UnionNode.to_instance(union.to_dict())
out['union'] = [again.id == union.id, again.to_dict() == union.to_dict()]
errors = []
for cls, document in ((Merge, union.to_dict()), (Filter, stored), (Merge, {{'name': 'no type'}})):
    try:
        cls.to_instance(document)
    except (TypeError, ValueError) as error:
        errors.append([isinstance(error, TypeError), str(error)])
out['errors'] = errors
"""


def test_to_instance_rebuilds_the_kinds_own_classes(run_demo_script):
    out, _ = run_demo_script(TO_INSTANCE.format(stored=json.dumps(STORED_MERGE)))
    assert out["merge"] == ["Merge", True, True, "merge-9", "Merge"]
    assert out["union"] == [True, True]
    assert out["errors"] == [
        [True, "Merge.to_instance() rebuilds Merge nodes, not a stored 'union_processor' node (a UnionNode)"],
        [True, "Filter.to_instance() rebuilds Filter nodes, not a stored 'merge_table_processor' node (a Merge)"],
        [False, "Invalid node_dict"],
    ]
