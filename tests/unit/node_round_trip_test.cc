// Stored processor nodes come back as their classes and serialise to the
// very text they were stored as.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/script_errors.h"
#include "pipeline/nodes/column_filter.h"
#include "pipeline/nodes/filter.h"
#include "pipeline/nodes/js.h"
#include "pipeline/nodes/node_factory.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/python_script.h"
#include "pipeline/nodes/rename.h"
#include "pipeline/nodes/value_map.h"

namespace brontel::pipeline {
namespace {

// One stored node with what must come of it. The label becomes the name of the test, so it has to
// be unique and made of letters, digits and underscores.
struct StoredCase {
  std::string label;
  std::string stored;  // the node JSON as stored
  std::string class_name;
  // Kept apart from an empty text: a kind without a command entry must give none at all.
  std::optional<std::string> entry;  // the command entry's text, none for no entry
};

class StoredNode : public ::testing::TestWithParam<StoredCase> {};

// The class is not stored, so the factory has to find it from the type and, where several classes
// share a type, from the rest of the document. The js_processor rows, for instance, come back as
// ColumnFilter, Rename, ValueMap or Js.
TEST_P(StoredNode, ComesBackAsItsClassAndWritesTheSameText) {
  const NodePtr node = get_node_instance(parse_json(GetParam().stored));
  EXPECT_EQ(node->class_name(), GetParam().class_name);
  // Compares text, not values, so key order, unknown keys such as "x-note" and the escaped form of
  // non-ASCII names must all survive.
  EXPECT_EQ(to_json_text(node->to_dict()), GetParam().stored);
  // Read between the two serialisations, so that a change made to the node while building the
  // entry would show in the second one. The entry is often a translation: TimeAdjust stores "add"
  // false with 3 hours and gives addHours=-3, and RenameTable lists only b to c, because a to p_a
  // already follows from the prefix p_.
  const auto entry = node->command_entry();
  EXPECT_EQ(entry ? std::optional<std::string>(entry->text()) : std::nullopt, GetParam().entry);
  // A second serialisation writes the same again.
  EXPECT_EQ(to_json_text(node->to_dict()), GetParam().stored);
}

const std::string kAttrs =
    R"("attrs": {"accessNodeProcessId": "", "connectionType": "source_and_target", "position": [0, 0]})";
// In a raw string \n stays a backslash and a letter, which is what is needed inside JSON text. The
// Js rows show their script without this header and without the closing brace, so the header is
// recognised as it stands, spelling included.
const std::string kJsHeader = R"(function process(record){\n\n\t// Enter you code at here\n)";
// This part alone, followed by the script, marks a Python node. With the longer header below the
// node comes back as Py, though both have the type python_processor.
const std::string kPyImports =
    R"(import json, random, time, datetime, uuid, types, yaml\nimport urllib, urllib2, requests\nimport math, hashlib, base64\ndef process(record, context):)";
// Has to stay below kPyImports: strings at namespace scope are initialised in the order of their
// definition within a file, and this one copies the other.
const std::string kPyHeader =
    kPyImports +
    R"(\"\"\"\nDetailed context description can be found in the API documentation\ncontext = {\n  \"event\": {},  #Data source event type, table name, and other information\n  \"before\": {}, #Content before data changes\n  \"info\": {},   #Data source event information\n  \"global\": {}  #A state storage container on the node dimension within the task cycle\n}\n\"\"\"\n# Enter you code at here\n)";

// Name and script are pasted in as they are, so callers must pass them already escaped for JSON.
// The fixed key order is part of the text that has to come back.
std::string js_document(const std::string& name, const std::string& script) {
  return "{" + kAttrs + R"(, "id": "j1", "name": ")" + name + R"(", "type": "js_processor", "script": ")" + script +
         R"(", "declareScript": ""})";
}

// One stored document per class and per way a class is told apart.
std::vector<StoredCase> stored_cases() {
  // Near misses matter most here. "a > 1" lacks the record prefix that a Filter condition would
  // carry, so that node is a RowFilter; "record.vip == true" has it and is still a RowFilter, so
  // the expression alone does not decide. In the quoted-words row the prefix is removed even
  // inside quotes, 'bob record.smith jr' becoming 'bob smith jr' in the entry, while the stored
  // expression stays whole. TypeAdjust takes its table from the operation id:
  // 65a1_order_items_user_id without its first part and the field name gives order_items, not the
  // "table_name" value.
  return {StoredCase{
              "Filter",
              R"({"action": "retain", "expression": "record.id > 2 && record.sex == 'male'", "concurrentNum": 1, "type": "row_filter_processor", "catalog": "processor", "isTransformed": false, "id": "f1", "name": "Row Filter", "elementType": "Node", "disabled": false})",
              "Filter", "filter(query=id > 2 && sex == 'male', filterType=keep, name=Row Filter)"},
          StoredCase{
              "FilterDeleteWithQuotedWords",
              R"({"action": "discard", "expression": "record.name == 'bob record.smith jr' || record.a.record.b == record.true", "concurrentNum": 1, "type": "row_filter_processor", "catalog": "processor", "isTransformed": false, "id": "f2", "name": null, "elementType": "Node", "disabled": false})",
              "Filter", "filter(query=name == 'bob smith jr' || a.b == true, filterType=delete, name=None)"},
          StoredCase{
              "FilterShapeWithAnExpressionNoConditionGives",
              R"({"action": "retain", "expression": "a > 1", "concurrentNum": 1, "type": "row_filter_processor", "catalog": "processor", "isTransformed": false, "id": "f3", "name": "Row Filter", "elementType": "Node", "disabled": false})",
              "RowFilter", "rowFilter(a > 1, rowFilterType=retain)"},
          StoredCase{
              "RowFilterKeepsItsName",
              R"({"id": "r1", "action": "discard", "catalog": "processor", "elementType": "Node", "expression": "record.vip == true", "name": "vip only", "type": "row_filter_processor"})",
              "RowFilter", "rowFilter(record.vip == true, rowFilterType=discard)"},
          StoredCase{
              "FilterProcessorInAnotherOrderWithAnUnknownKey",
              R"({"type": "filter_processor", "id": "f4", "expression": "record.age >= 18", "name": "adults", "action": "retain", "x-note": {"by": "server"}})",
              "Filter", "filter(query=age >= 18, filterType=keep, name=adults)"},
          StoredCase{
              "ColumnFilter",
              js_document(
                  "Column Filter",
                  kJsHeader +
                      R"(\n        keepFields = ['id', \"it's\"];\n        newRecord = {};\n        for (i in keepFields) {\n            newRecord[keepFields[i]] = record[keepFields[i]];\n        }\n        return newRecord;\n        })"),
              "ColumnFilter", "filter_columns(query=['id', \"it's\"], filterType=keep, name=Column Filter)"},
          StoredCase{
              "ColumnFilterDelete",
              js_document(
                  "Exclude",
                  kJsHeader +
                      R"(\n    deleteFields = ['secret'];\n    newRecord = record;\n    for (i in deleteFields) {\n        delete(newRecord[deleteFields[i]]);\n    }\n    return newRecord;\n    })"),
              "ColumnFilter", "filter_columns(query=['secret'], filterType=delete, name=Exclude)"},
          StoredCase{
              "Rename",
              js_document(
                  "Rename",
                  kJsHeader +
                      R"(\n    record[\"new\"] = record[\"old\"];\n    delete(record[\"old\"]);\n    return record;\n        })"),
              "Rename", "rename(old, new)"},
          StoredCase{"ValueMap",
                     js_document("Value Map", kJsHeader + R"(\n    record[\"total\"] = record.a + 1;\n        })"),
                     "ValueMap", "valueMap(total, record.a + 1)"},
          StoredCase{"JsWithHeader", js_document("JS", kJsHeader + "return record;}"), "Js",
                     "js(script=return record;, declareScript=, language=js, name=JS)"},
          StoredCase{"JsNamedRenameWithAnotherScript",
                     js_document("Rename", kJsHeader + R"(record[\"a\"] = 1;\n    return record;})"), "Js",
                     "js(script=record[\"a\"] = 1;\n    return record;, declareScript=, language=js, name=Rename)"},
          StoredCase{
              "JsWithoutHeaderInAnotherOrder",
              R"({"type": "js_processor", "name": "raw", "id": "j2", "script": "return record;", "declareScript": "decl", "disabled": false})",
              "Js", "js(script=return record;, declareScript=decl, language=js, name=raw)"},
          StoredCase{"Python",
                     "{" + kAttrs + R"(, "id": "p1", "name": "Python", "type": "python_processor", "script": ")" +
                         kPyImports + R"(\n    return record", "declareScript": ""})",
                     "Python", "py(script=\n    return record, declareScript=, name=Python)"},
          StoredCase{
              "Py",
              R"({"script": ")" + kPyHeader +
                  R"(return record", "declareScript": "", "concurrentNum": 1, "type": "python_processor", "catalog": "processor", "isTransformed": false, "id": "p2", "name": "Python", "elementType": "Node", "disabled": false})",
              "Py", "py(script=return record, declareScript=, name=Python)"},
          StoredCase{
              "UnionNode",
              R"({"id": "u1", "catalog": "processor", "elementType": "Node", "name": "Union", "type": "union_processor", "concurrentNum": 2, "enableConcurrentProcess": false})",
              "UnionNode", "union(name=Union)"},
          StoredCase{
              "TypeFilterNode",
              R"({"id": "t1", "filterTypes": ["String", "Date"], "concurrentNum": 1, "type": "field_mod_type_filter_processor", "catalog": "processor", "isTransformed": false, "name": "Type Filter", "elementType": "Node", "disabled": false})",
              "TypeFilterNode", "exclude_type(['String', 'Date'])"},
          StoredCase{
              "FieldRename",
              R"({"id": "r2", "operations": [{"field": "a", "op": "RENAME", "operand": "b"}, {"field": "c", "op": "RENAME", "operand": "d"}], "catalog": "processor", "elementType": "Node", "name": "Fields Rename", "type": "field_rename_processor"})",
              "FieldRename", "rename_fields(config={'a': 'b', 'c': 'd'}, name=Fields Rename)"},
          StoredCase{
              "RenameTable",
              R"({"catalog": "processor", "elementType": "Node", "id": "t2", "name": "TableRename", "prefix": "p_", "suffix": "", "type": "table_rename_processor", "tableNames": [{"originTableName": "a", "previousTableName": "a", "currentTableName": "p_a"}, {"originTableName": "b", "previousTableName": "b", "currentTableName": "c"}]})",
              "RenameTable", "renameTable(prefix=p_, suffix=, config=[['b', 'c']])"},
          StoredCase{
              "FieldAddDelAsTheServerStoresIt",
              R"({"type": "field_add_del_processor", "name": "\u5b57\u6bb5\u589e\u5220", "id": "a1", "operations": [{"field": "f", "op": "CREATE", "type": "String", "javaType": "String"}, {"field": "g", "op": "REMOVE", "operand": true}], "disabled": false, "catalog": "processor", "elementType": "Node", "attrs": {"position": [120, 40]}})",
              "FieldAddDel", std::nullopt},
          StoredCase{
              "FieldCalculateAsTheServerStoresIt",
              R"({"id": "c1", "name": "Field Calculate", "type": "field_calc_processor", "scripts": [{"field": "total", "id": "c1_orders_total", "lebel": "total", "script": "record.a + record.b", "scriptType": "js", "tableName": "orders"}], "catalog": "processor", "concurrentNum": 2, "disabled": false, "elementType": "Node", "enableConcurrentProcess": false, "isTransformed": false, "pdkHash": "x"})",
              "FieldCalculate", std::nullopt},
          StoredCase{"TypeAdjustKeepsItsOperations", R"({"id": "ta1", "name": "Type Adjust", "type": "field_mod_type_processor", "operations": [{"field": "user_id", "field_name": "user_id", "id": "65a1_order_items_user_id", "label": "user_id", "op": "CONVERT", "operand": "long", "originalDataType": "bigint(20) unsigned", "primary_key_position": 1, "table_name": "table", "type": "long"}]})",
                     "TypeAdjust", "type_adjust([['user_id', 'long']], order_items, name=Type Adjust)"},
          StoredCase{
              "TimeAdd",
              R"({"dateFieldName": "seen_at", "disabled": false, "id": "d1", "catalog": "processor", "elementType": "Node", "name": "Add a time field", "type": "add_date_field_processor"})",
              "TimeAdd", "addTimeField(field=seen_at)"},
          StoredCase{
              "TimeAdjustKeepsItsName",
              R"({"add": false, "dataTypes": ["now", "date"], "disabled": false, "hours": 3, "id": "d2", "catalog": "processor", "elementType": "Node", "name": "shift back", "type": "date_processor"})",
              "TimeAdjust", "adjust_time(addHours=-3, t=['now', 'date'], name=shift back)"},
          StoredCase{
              "Unwind",
              R"({"arrayModel": "OBJECT", "catalog": "processor", "elementType": "Node", "id": "w1", "includeArrayIndex": "_index", "joiner": "-", "name": "flat_unwind", "path": "items", "preserveNullAndEmptyArrays": false, "processorThreadNum": 1, "type": "unwind_processor", "unwindModel": "FLATTEN"})",
              "Unwind", "flat_unwind(path=items, index_name=_index, array_elem=OBJECT, joiner=-, keep_null=False)"}};
}

// ValuesIn copies the rows, so the temporary vector may go once the suite is set up.
INSTANTIATE_TEST_SUITE_P(Kinds, StoredNode, ::testing::ValuesIn(stored_cases()),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.label; });

// Guards the table above: a kind added to the registry without a stored row fails here, and so
// does a type that a kind rebuilds from but that no row uses.
TEST(StoredNode, TheTableCoversEveryProcessorKind) {
  std::set<std::string> types;
  std::set<std::string> classes;
  // Types and classes are gathered apart, because several classes can share one type and one class
  // can come from several types; Filter has rows for both row_filter_processor and
  // filter_processor.
  for (const StoredCase& stored : stored_cases()) {
    types.insert(std::string(parse_json(stored.stored).at("type").as_string()));
    classes.insert(stored.class_name);
  }
  // The connection and merge kinds have tables of their own.
  const std::set<std::string> elsewhere = {"Source", "Sink", "Merge", "MergeNode", "DagTestNode"};
  for (const NodeKind& kind : node_kinds().kinds()) {
    // A new kind that is tested elsewhere must be named in the set above, or the checks below will
    // ask for a row.
    if (elsewhere.contains(kind.class_name)) continue;
    EXPECT_TRUE(classes.contains(kind.class_name)) << kind.class_name;
    // Checks each type in the kind's list, so one row for the class is not enough when it can be
    // rebuilt from two types.
    for (const std::string& type : kind.rebuilds) EXPECT_TRUE(types.contains(type)) << type;
  }
}

// A node built in code instead of stored as text, for values that are hard to write out by hand in
// JSON.
struct BuiltCase {
  std::string label;
  // A function and not a finished node, so that each node is made inside its own test and not when
  // the rows are set up.
  std::function<NodePtr()> make;
};

class BuiltNode : public ::testing::TestWithParam<BuiltCase> {};

// Goes the other way round from the stored rows: the text comes from the constructor, and
// rebuilding has to recover the class and the arguments from it. The id must be read from the
// JSON, not made afresh, or the texts would differ.
TEST_P(BuiltNode, RebuiltFromItsJsonIsTheSameNode) {
  const NodePtr built = GetParam().make();
  const std::string text = to_json_text(built->to_dict());
  const NodePtr rebuilt = get_node_instance(parse_json(text));
  EXPECT_EQ(rebuilt->class_name(), built->class_name());
  EXPECT_EQ(rebuilt->id(), built->id());
  // The entries are used without a check, so kinds that have none, such as FieldAddDel, do not fit
  // into this table as it is.
  EXPECT_EQ(rebuilt->command_entry()->text(), built->command_entry()->text());
  EXPECT_EQ(to_json_text(rebuilt->to_dict()), text);
}

// The arguments are chosen to collide with the text around them. The Rename field a"] = 1; x["
// would close the script's own brackets if it were not escaped, the ValueMap value holds an
// assignment of its own, and one Filter condition already begins with record. The Python script
// starts with a line break and the Py script ends with one, so trimming would show.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuiltNode,
    ::testing::Values(
        BuiltCase{"Filter", [] { return std::make_shared<Filter>("a.b == 'x y' && ok == true", "delete", "f"); }},
        BuiltCase{"FilterOnRecordItself", [] { return std::make_shared<Filter>("record.x > 1"); }},
        BuiltCase{"ColumnFilter",
                  [] {
                    // An apostrophe, a tab and non-ASCII letters have to be quoted into the
                    // generated script and read back from it as the same four names.
                    return std::make_shared<ColumnFilter>(std::vector<std::string>{"id", "it's", "tab\tname", "名前"},
                                                          "keep", "Include");
                  }},
        BuiltCase{"ColumnFilterDelete",
                  [] { return std::make_shared<ColumnFilter>(std::vector<std::string>{}, "delete", "Exclude"); }},
        BuiltCase{"Rename", [] { return std::make_shared<Rename>("a\"] = 1; x[\"", "b"); }},
        BuiltCase{"Js", [] { return std::make_shared<Js>("return record;", "decl;", true, "js", "JS"); }},
        BuiltCase{"Py", [] { return std::make_shared<Py>("    return record\n", ""); }},
        BuiltCase{"Python", [] { return std::make_shared<Python>("\n    return record", "", "py", "Python"); }},
        BuiltCase{"JsWithoutHeader", [] { return std::make_shared<Js>("return record;", "", false, "js", "raw"); }},
        BuiltCase{"ValueMap", [] { return std::make_shared<ValueMap>("a", "record[\"b\"] = 1"); }}),
    [](const ::testing::TestParamInfo<BuiltCase>& info) { return info.param.label; });

// The error has to name the key, so that whoever reads it can tell what the stored node lacks.
TEST(StoredNode, AMissingKeyThatTheKindNeedsIsNamed) {
  // Turns the outcome into one text to compare. Only KeyNotFound is caught; an exception of
  // another type leaves the lambda and fails the test.
  const auto missing_key = [](const std::string& stored) {
    try {
      get_node_instance(parse_json(stored));
    } catch (const KeyNotFound& error) {
      return error.key;
    }
    // Matches none of the expected keys, so a node that is accepted in spite of its gap fails the
    // comparison.
    return std::string("no error");
  };
  EXPECT_EQ(missing_key(R"({"type": "union_processor", "id": "u", "name": "Union"})"), "concurrentNum");
  // This node lacks its name as well, as does the next one, yet the key reported must be the
  // script here and the expression there.
  EXPECT_EQ(missing_key(R"({"type": "python_processor", "id": "p"})"), "script");
  EXPECT_EQ(missing_key(R"({"type": "row_filter_processor", "id": "r"})"), "expression");
  // The direction in "add" is given, but without the hours there is nothing to shift by, and no
  // default steps in.
  EXPECT_EQ(missing_key(R"({"type": "date_processor", "id": "d", "add": true})"), "hours");
}

}  // namespace
}  // namespace brontel::pipeline
