// The processor kinds as scripts and stages reach them: construction by
// parameter name with the defaults of the rows, and the method rows.
#include <gtest/gtest.h>

#include <string>

#include "core/json_text.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// One construction by name: the arguments a script would give, and the command text that shows
// which defaults were filled in.
struct MadeCase {
  std::string class_name;
  JsonObject named;
  std::string entry;  // the command entry of the made node; empty for none
};

class MadeByName : public ::testing::TestWithParam<MadeCase> {};

// The defaults are checked through the command entry: TimeAdd gets no arguments and must still say
// field=created_at. A node without an entry counts as an empty text here, as FieldAddDel and
// FieldCalculate do.
TEST_P(MadeByName, FillsTheDefaultsOfTheRow) {
  const NodePtr node = make_node(GetParam().class_name, GetParam().named);
  EXPECT_EQ(node->class_name(), GetParam().class_name);
  const auto entry = node->command_entry();
  EXPECT_EQ(entry ? entry->text() : "", GetParam().entry);
}

// The class name doubles as the name of the test, so a class can have only one row here; a second
// row for it would give a duplicate test name. Arguments that a row leaves out are those whose
// defaults the expected text shows, such as filterType=keep for Filter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MadeByName,
    ::testing::Values(MadeCase{"Filter", {{"f", "a > 1"}}, "filter(query=a > 1, filterType=keep, name=None)"},
                      MadeCase{"RowFilter", {{"expression", "record.a"}}, "rowFilter(record.a, rowFilterType=retain)"},
                      MadeCase{"ColumnFilter",
                               {{"f", JsonArray{"a"}}},
                               "filter_columns(query=['a'], filterType=keep, name=Column Filter)"},
                      MadeCase{"TypeFilterNode", {{"ts", "String"}}, "exclude_type(['String'])"},
                      MadeCase{"FieldRename",
                               {{"config", JsonObject{{"a", "b"}}}},
                               "rename_fields(config={'a': 'b'}, name=Field Rename)"},
                      MadeCase{"Rename", {{"ori", "a"}, {"new", "b"}}, "rename(a, b)"},
                      MadeCase{"RenameTable",
                               {{"prefix", "p"}, {"suffix", "s"}, {"tables", "users"}},
                               "renameTable(prefix=p, suffix=s, config=[])"},
                      MadeCase{"FieldAddDel", {}, ""}, MadeCase{"FieldCalculate", {}, ""},
                      MadeCase{"TypeAdjust", {}, "type_adjust([], None, name=类型修改)"},
                      MadeCase{"TimeAdd", {}, "addTimeField(field=created_at)"},
                      MadeCase{"TimeAdjust", {{"addHours", 2}}, "adjust_time(addHours=2, t=['now'], name=Time Adjust)"},
                      MadeCase{"Unwind",
                               {{"path", "items"}},
                               "flat_unwind(path=items, index_name=None, array_elem=BASIC, joiner=_, keep_null=True)"},
                      MadeCase{"ValueMap", {{"field", "n"}, {"value", 1}}, "valueMap(n, 1)"},
                      MadeCase{"Js",
                               {{"script", "return record;"}, {"declareScript", ""}},
                               "js(script=return record;, declareScript=, language=js, name=JS)"},
                      MadeCase{"Py",
                               {{"script", "return record"}, {"declareScript", ""}},
                               "py(script=return record, declareScript=, name=Python)"},
                      MadeCase{"Python",
                               {{"script", "return record"}, {"declareScript", ""}},
                               "py(script=return record, declareScript=, name=Python)"},
                      MadeCase{"UnionNode", {}, "union(name=Union)"}),
    [](const ::testing::TestParamInfo<MadeCase>& info) { return info.param.class_name; });

// A plain TEST can share the name because the parameterised suite is registered as
// Kinds/MadeByName.
TEST(MadeByName, TakesTheGivenIdAndRefusesArgumentsOfTheWrongKind) {
  EXPECT_EQ(make_node("UnionNode", {{"id", "u-1"}})->document().at("id"), Json("u-1"));
  EXPECT_THROW(make_node("Filter", {{"f", 3}}), WrongType);
  // A single text is not taken as a list of one column.
  EXPECT_THROW(make_node("ColumnFilter", {{"f", "a"}}), WrongType);
  // The list is right and "keeps" is a text, as it should be, but not one of the accepted words;
  // that is InvalidValue, not WrongType.
  EXPECT_THROW(make_node("ColumnFilter", {{"f", JsonArray{"a"}}, {"filter_type", "keeps"}}), InvalidValue);
  // The hours must be a whole number; 1.5 is refused, not rounded.
  EXPECT_THROW(make_node("TimeAdjust", {{"addHours", 1.5}}), WrongType);
  EXPECT_THROW(make_node("FieldRename", {{"config", JsonArray{"a"}}}), WrongType);
}

// Operations are called by name with named arguments, and their effect is read from the node's
// document or command entry.
TEST(MethodRows, CallTheOperationsByTheirScriptNames) {
  const NodePtr add_del = make_node("FieldAddDel");
  call_node_method(*add_del, "add_field", {{"field", "f"}, {"type", "String"}});
  call_node_method(*add_del, "delete_field", {{"field", "g"}});
  // Operations are kept in call order. Adding a field repeats its type as "javaType", and deleting
  // one is itself an operation, with true as the operand, not the removal of an earlier entry.
  EXPECT_EQ(to_json_text(add_del->document().at("operations")),
            R"([{"field": "f", "op": "CREATE", "type": "String", "javaType": "String"}, )"
            R"({"field": "g", "op": "REMOVE", "operand": true}])");

  const NodePtr calculate = make_node("FieldCalculate", {{"table_name", "t"}});
  // Update also creates: the field "a" has no script before this call. The delete that follows
  // takes it out again and leaves the list empty.
  call_node_method(*calculate, "update", {{"field", "a"}, {"script", "1"}});
  call_node_method(*calculate, "delete", {{"field", "a"}});
  EXPECT_TRUE(calculate->document().at("scripts").as_array().empty());
  // The script is already gone, so a second delete is an error and not a silent no-op.
  EXPECT_THROW(call_node_method(*calculate, "delete", {{"field", "a"}}), KeyNotFound);

  const NodePtr adjust = make_node("TypeAdjust");
  // The pair shows up in the command entry as ['a', 'long'], and the table stays None because none
  // was named.
  call_node_method(*adjust, "convert", {{"field", "a"}, {"field_type", "long"}});
  EXPECT_EQ(adjust->command_entry()->text(), "type_adjust([['a', 'long']], None, name=类型修改)");

  const NodePtr rename = make_node("Rename", {{"ori", "a"}, {"new", "b"}});
  // A call can return a value: to_js gives the same script that the document holds.
  EXPECT_EQ(call_node_method(*rename, "to_js"), rename->document().at("script"));
  EXPECT_EQ(call_node_method(*make_node("Filter", {{"f", "a"}}), "to_declareScript"), Json(""));
}

}  // namespace
}  // namespace brontel::pipeline
