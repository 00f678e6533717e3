// The record processor nodes: their JSON, the texts they generate and their operations.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/script_errors.h"
#include "pipeline/nodes/column_filter.h"
#include "pipeline/nodes/field_add_del.h"
#include "pipeline/nodes/field_calculate.h"
#include "pipeline/nodes/field_rename.h"
#include "pipeline/nodes/filter.h"
#include "pipeline/nodes/rename.h"
#include "pipeline/nodes/rename_table.h"
#include "pipeline/nodes/row_filter.h"
#include "pipeline/nodes/time_add.h"
#include "pipeline/nodes/time_adjust.h"
#include "pipeline/nodes/type_adjust.h"
#include "pipeline/nodes/type_filter.h"
#include "pipeline/nodes/unwind.h"
#include "pipeline/nodes/value_map.h"

namespace brontel::pipeline {
namespace {

// Scripts are compared as exact text, so the line breaks, the tab and the wording of the
// JavaScript comment are all part of the expectation. The expected scripts below are this header,
// then a body, then a closing brace.
const char* const kHeader = "function process(record){\n\n\t// Enter you code at here\n";
// Shared by the script nodes below (ColumnFilter, Rename and ValueMap). Its keys stand in the
// order the nodes must write them, because the documents are compared as text.
const Json kScriptAttrs =
    JsonObject{{"accessNodeProcessId", ""}, {"connectionType", "source_and_target"}, {"position", JsonArray{0, 0}}};

// Holds factories instead of finished nodes, so a node is built inside the running test. The
// expected document is a function as well, because the id is known only once the node exists.
struct JsonCase {
  std::string label;
  std::function<NodePtr()> make;
  // The expected document for the node's id, keys in the order they must have.
  std::function<JsonObject(const std::string& id)> expected;
};

// Carries no state of its own; everything a test needs comes from its parameter.
class ProcessorJson : public ::testing::TestWithParam<JsonCase> {};

// Compares the serialised texts and not the Json values, so a key in the wrong place fails just
// like a wrong value. The node's own id is passed to the expectation, which leaves the id itself
// unchecked.
TEST_P(ProcessorJson, WritesEveryKeyInOrder) {
  const NodePtr node = GetParam().make();
  EXPECT_EQ(to_json_text(node->to_dict()), to_json_text(GetParam().expected(node->id())));
}

// The lambda at the end makes each label part of the test's name. GoogleTest needs these names to
// be unique and free of spaces and punctuation, so a new case needs a fresh label written as one
// word.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProcessorJson,
    ::testing::Values(
        JsonCase{"FilterDelete",
                 [] { return std::make_shared<Filter>("id > 2 && sex == 'male'", "delete", "Row Filter"); },
                 [](const std::string& id) {
                   // The filter type "delete" becomes the action "discard", and the bare names id
                   // and sex gain the "record." prefix. The word male stays as it is because it
                   // touches its quotes.
                   return JsonObject{{"action", "discard"},
                                     {"expression", "record.id > 2 && record.sex == 'male'"},
                                     {"concurrentNum", 1},
                                     {"type", "row_filter_processor"},
                                     {"catalog", "processor"},
                                     {"isTransformed", false},
                                     {"id", id},
                                     {"name", "Row Filter"},
                                     {"elementType", "Node"},
                                     {"disabled", false}};
                 }},
        JsonCase{"FilterKeepWithoutName", [] { return std::make_shared<Filter>("a < 1"); },
                 [](const std::string& id) {
                   // With no filter type given the action is "retain". A name that was not given
                   // is still written, as null, so the key does not disappear from the document.
                   return JsonObject{{"action", "retain"},
                                     {"expression", "record.a < 1"},
                                     {"concurrentNum", 1},
                                     {"type", "row_filter_processor"},
                                     {"catalog", "processor"},
                                     {"isTransformed", false},
                                     {"id", id},
                                     {"name", nullptr},
                                     {"elementType", "Node"},
                                     {"disabled", false}};
                 }},
        JsonCase{"RowFilterSendsItsExpressionAsGiven",
                 [] { return std::make_shared<RowFilter>("record.a > 1", "discard"); },
                 [](const std::string& id) {
                   // Shares its type with Filter, but the expression passes through without
                   // prefixing: "record.a > 1" would otherwise come out as "record.record.record.a
                   // > 1". The key set is shorter too, and the id comes first.
                   return JsonObject{{"id", id},
                                     {"action", "discard"},
                                     {"catalog", "processor"},
                                     {"elementType", "Node"},
                                     {"expression", "record.a > 1"},
                                     {"name", "Row Filter"},
                                     {"type", "row_filter_processor"}};
                 }},
        JsonCase{"ColumnFilter", [] { return std::make_shared<ColumnFilter>(std::vector<std::string>{"a"}); },
                 [](const std::string& id) {
                   // The script is produced here by column_script itself, so this case pins only
                   // the keys, their order and the default "keep". The script's text is pinned by
                   // the ColumnScript cases.
                   return JsonObject{{"attrs", kScriptAttrs},
                                     {"id", id},
                                     {"name", "Column Filter"},
                                     {"type", "js_processor"},
                                     {"script", column_script({"a"}, "keep")},
                                     {"declareScript", ""}};
                 }},
        JsonCase{"TypeFilterNode", [] { return std::make_shared<TypeFilterNode>(std::vector<std::string>{"String"}); },
                 [](const std::string& id) {
                   // The types go out as a list under filterTypes, directly after the id.
                   return JsonObject{{"id", id},
                                     {"filterTypes", JsonArray{"String"}},
                                     {"concurrentNum", 1},
                                     {"type", "field_mod_type_filter_processor"},
                                     {"catalog", "processor"},
                                     {"isTransformed", false},
                                     {"name", "Type Filter"},
                                     {"elementType", "Node"},
                                     {"disabled", false}};
                 }},
        JsonCase{"FieldRenameInConfigOrder",
                 [] {
                   // The fields are given as b, then a, so that a node sorting its config by key
                   // would fail.
                   return std::make_shared<FieldRename>(JsonObject{{"b", "x"}, {"a", "y"}}, "Fields Rename");
                 },
                 [](const std::string& id) {
                   // Each config pair turns into one operation: the key is the field to rename and
                   // the value is the operand, its new name.
                   return JsonObject{
                       {"id", id},
                       {"operations", JsonArray{JsonObject{{"field", "b"}, {"op", "RENAME"}, {"operand", "x"}},
                                                JsonObject{{"field", "a"}, {"op", "RENAME"}, {"operand", "y"}}}},
                       {"catalog", "processor"},
                       {"elementType", "Node"},
                       {"name", "Fields Rename"},
                       {"type", "field_rename_processor"}};
                 }},
        JsonCase{"Rename", [] { return std::make_shared<Rename>("old", "new"); },
                 [](const std::string& id) {
                   // The script must copy the value to the new key before deleting the old one;
                   // the other way round the value would be lost. The eight spaces before the
                   // closing brace belong to the expected text.
                   return JsonObject{
                       {"attrs", kScriptAttrs},
                       {"id", id},
                       {"name", "Rename"},
                       {"type", "js_processor"},
                       {"script", std::string(kHeader) + "\n    record[\"new\"] = record[\"old\"];\n    "
                                                         "delete(record[\"old\"]);\n    return record;\n        }"},
                       {"declareScript", ""}};
                 }},
        JsonCase{
            "RenameTable",
            [] {
              // The pair for "z" names a table that is not in the list, so it must leave no trace
              // in the result. The pair for "b" does match.
              return std::make_shared<RenameTable>("P", "S", std::vector<std::string>{"a", "b"},
                                                   JsonArray{JsonArray{"z", "q"}, JsonArray{"b", "c"}});
            },
            [](const std::string& id) {
              // Table a has no pair and becomes "P" + "a" + "S" = "PaS". Table b takes "c" from
              // its pair exactly as written, without prefix or suffix. The entries follow the
              // order of the table list, not that of the pairs.
              return JsonObject{
                  {"catalog", "processor"},
                  {"elementType", "Node"},
                  {"id", id},
                  {"name", "TableRename"},
                  {"prefix", "P"},
                  {"suffix", "S"},
                  {"type", "table_rename_processor"},
                  {"tableNames",
                   JsonArray{
                       JsonObject{{"originTableName", "a"}, {"previousTableName", "a"}, {"currentTableName", "PaS"}},
                       JsonObject{{"originTableName", "b"}, {"previousTableName", "b"}, {"currentTableName", "c"}}}}};
            }},
        JsonCase{"FieldAddDel", [] { return std::make_shared<FieldAddDel>(); },
                 [](const std::string& id) {
                   // A node without operations still writes the key with an empty array, unlike
                   // TypeAdjust, which leaves the key out.
                   return JsonObject{{"id", id},
                                     {"name", "字段增删"},
                                     {"operations", JsonArray()},
                                     {"catalog", "processor"},
                                     {"elementType", "Node"},
                                     {"type", "field_add_del_processor"},
                                     {"disabled", false}};
                 }},
        JsonCase{"FieldCalculate", [] { return std::make_shared<FieldCalculate>("Field Calculate", "t"); },
                 [](const std::string& id) {
                   // The table name "t" appears nowhere here, since it is written only inside the
                   // script entries and there are none yet. The empty scripts array is still
                   // written.
                   return JsonObject{{"id", id},
                                     {"name", "Field Calculate"},
                                     {"type", "field_calc_processor"},
                                     {"catalog", "processor"},
                                     {"concurrentNum", 2},
                                     {"disabled", false},
                                     {"elementType", "Node"},
                                     {"enableConcurrentProcess", false},
                                     {"isTransformed", false},
                                     {"scripts", JsonArray()}};
                 }},
        JsonCase{"TypeAdjustWithoutConversions", [] { return std::make_shared<TypeAdjust>(); },
                 [](const std::string& id) {
                   // Without conversions or field metadata there is no "operations" key at all,
                   // not even an empty array.
                   return JsonObject{{"id", id}, {"name", "类型修改"}, {"type", "field_mod_type_processor"}};
                 }},
        JsonCase{"TimeAdd", [] { return std::make_shared<TimeAdd>(); },
                 [](const std::string& id) {
                   // Pins both defaults of a node built without arguments: the field "created_at"
                   // and the name "Add a time field".
                   return JsonObject{{"dateFieldName", "created_at"},
                                     {"disabled", false},
                                     {"id", id},
                                     {"catalog", "processor"},
                                     {"elementType", "Node"},
                                     {"name", "Add a time field"},
                                     {"type", "add_date_field_processor"}};
                 }},
        JsonCase{"TimeAdjust", [] { return std::make_shared<TimeAdjust>(-3, JsonArray{"date"}, "shift"); },
                 [](const std::string& id) {
                   // The sign moves into "add" and the size into "hours", so -3 gives false and 3.
                   return JsonObject{{"add", false},
                                     {"dataTypes", JsonArray{"date"}},
                                     {"disabled", false},
                                     {"hours", 3},
                                     {"id", id},
                                     {"catalog", "processor"},
                                     {"elementType", "Node"},
                                     {"name", "shift"},
                                     {"type", "date_processor"}};
                 }},
        JsonCase{"UnwindDefaults", [] { return std::make_shared<Unwind>(); },
                 [](const std::string& id) {
                   // The path and the array index name are unset and go out as null instead of
                   // being dropped. The flatten model with "_" as joiner is the default.
                   return JsonObject{{"arrayModel", "BASIC"},
                                     {"catalog", "processor"},
                                     {"elementType", "Node"},
                                     {"id", id},
                                     {"includeArrayIndex", nullptr},
                                     {"joiner", "_"},
                                     {"name", "unwind"},
                                     {"path", nullptr},
                                     {"preserveNullAndEmptyArrays", true},
                                     {"processorThreadNum", 1},
                                     {"type", "unwind_processor"},
                                     {"unwindModel", "FLATTEN"}};
                 }},
        JsonCase{"ValueMapIsAJavaScriptProcessor", [] { return std::make_shared<ValueMap>("total", "record.a + 1"); },
                 [](const std::string& id) {
                   // The field name is put between quotes and brackets, while the second argument
                   // goes into the script as code: record.a + 1 is evaluated, not assigned as a
                   // string.
                   return JsonObject{
                       {"attrs", kScriptAttrs},
                       {"id", id},
                       {"name", "Value Map"},
                       {"type", "js_processor"},
                       {"script", std::string(kHeader) + "\n    record[\"total\"] = record.a + 1;\n        }"},
                       {"declareScript", ""}};
                 }}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.label; });

// One pair serves both directions: the expression is expected from the condition, and the
// condition from the expression.
struct Rewriting {
  std::string condition;
  std::string expression;
};

// Named in test lists by what they show, not by their bytes.
void PrintTo(const Rewriting& rewriting, std::ostream* out) { *out << rewriting.condition; }

class RecordPrefix : public ::testing::TestWithParam<Rewriting> {};

// A name that directly touches a quote mark is taken as part of a string literal and left alone;
// other names get the prefix. The second check makes sure that the rewriting can be undone, so a
// change to one function has to be matched in the other.
TEST_P(RecordPrefix, PrefixesEveryNameThatTouchesNoQuote) {
  EXPECT_EQ(record_prefixed(GetParam().condition), GetParam().expression);
  // And the condition comes back from the expression.
  EXPECT_EQ(condition_of(GetParam().expression), GetParam().condition);
}

// The rule looks at neighbouring characters and does not parse literals. In 'bob smith jr' the
// words bob and jr touch a quote, but smith does not and is prefixed. The words true and null
// count as names, each part of a.b is prefixed separately, and the e in 3e5 does not start a name.
// An existing "record" is a name like the others, so "record.x" grows to "record.record.record.x".
INSTANTIATE_TEST_SUITE_P(
    Conditions, RecordPrefix,
    ::testing::Values(Rewriting{"id > 2 && sex == 'male'", "record.id > 2 && record.sex == 'male'"},
                      Rewriting{"name == 'bob'", "record.name == 'bob'"},
                      Rewriting{"name == 'bob smith jr'", "record.name == 'bob record.smith jr'"},
                      Rewriting{"name == \"bob\"", "record.name == \"bob\""},
                      Rewriting{"a.b == 1", "record.a.record.b == 1"},
                      Rewriting{"ok == true || x == null", "record.ok == record.true || record.x == record.null"},
                      Rewriting{"price >= 10.5 && qty != 0 && _n1 < 3e5",
                                "record.price >= 10.5 && record.qty != 0 && record._n1 < 3e5"},
                      Rewriting{"record.x > 1", "record.record.record.x > 1"}, Rewriting{"", ""}));

// Prefixing would never leave a or b bare outside quotes, so neither text can have come from a
// condition. The result is then an empty optional, not a guess or an exception; one bare name is
// enough, even beside a prefixed one.
TEST(RecordPrefix, AnExpressionThatNoConditionGivesHasNoCondition) {
  EXPECT_EQ(condition_of("a > 1"), std::nullopt);
  EXPECT_EQ(condition_of("record.a > b"), std::nullopt);
}

// The filter type is checked in the constructor, so a misspelt one fails at once and no node
// exists to be serialised. Row and column filters both throw InvalidValue.
TEST(Filter, RefusesAnUnknownFilterType) {
  EXPECT_THROW(Filter("a > 1", "keeep"), InvalidValue);
  EXPECT_THROW(ColumnFilter({"a"}, "drop"), InvalidValue);
}

// The js text is the function body only, without the header and closing brace that the full
// scripts carry.
struct JsCase {
  std::string query;
  std::string filter_type;
  std::string js;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the type it prints.
void PrintTo(const JsCase& filter, std::ostream* out) { *out << filter.filter_type << ": " << filter.query; }

class FilterToJs : public ::testing::TestWithParam<JsCase> {};

// The script form of a filter is a separate rendering from the JSON expression, and it has no
// declarations to go with it.
TEST_P(FilterToJs, RendersTheFilterAsAProcessorBody) {
  const Filter filter(GetParam().query, GetParam().filter_type);
  EXPECT_EQ(filter.to_js(), GetParam().js);
  EXPECT_EQ(filter.to_declareScript(), "");
}

// Unlike the JSON expression, b.c becomes record.b.c with a single prefix, and text inside double
// quotes stays whole, including a dot, a space or nothing at all. "keep" returns the record when
// the condition holds and null otherwise; "delete" swaps the two returns. Two literals side by
// side, as in "p""q", also pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterToJs,
    ::testing::Values(
        JsCase{"a == \"x y\" && b.c > 1", "keep",
               "\n    if (record.a == \"x y\" && record.b.c > 1) {\n        return record;\n    }\n    return null;\n  "
               "      "},
        JsCase{"name == \"a.b\" || name == \"\"", "delete",
               "\n    if (record.name == \"a.b\" || record.name == \"\") {\n        return null;\n    }\n"
               "    return record;\n        "},
        JsCase{"s == \"p\"\"q\"", "keep",
               "\n    if (record.s == \"p\"\"q\") {\n        return record;\n    }\n    return null;\n        "}));

// The body is what stands between the header and the final brace of the script.
struct ColumnCase {
  std::vector<std::string> fields;
  std::string filter_type;
  std::string body;
};

// Prints the number of fields instead of their names, which may contain quotes.
void PrintTo(const ColumnCase& columns, std::ostream* out) {
  *out << columns.filter_type << ": " << columns.fields.size() << " fields";
}

class ColumnScript : public ::testing::TestWithParam<ColumnCase> {};

// Rebuilds the whole script from its three parts and compares it as one value, so a stray space in
// any of them fails.
TEST_P(ColumnScript, WrapsTheKeepOrDeleteBodyWithTheQuotedNames) {
  const ColumnFilter filter(GetParam().fields, GetParam().filter_type);
  EXPECT_EQ(filter.document().at("script"), Json(std::string(kHeader) + GetParam().body + "}"));
}

// The keep body is indented by eight spaces and the delete body by four. Both are exact text, so
// evening them out here would break the comparison.
const std::string kKeepStart = "\n        keepFields = ";
// Keeping starts from an empty object and copies the listed fields, so unlisted ones are left
// behind and the incoming record is not modified.
const std::string kKeepEnd =
    ";\n        newRecord = {};\n        for (i in keepFields) {\n            newRecord[keepFields[i]] = "
    "record[keepFields[i]];\n        }\n        return newRecord;\n        ";
const std::string kDeleteStart = "\n    deleteFields = ";
// Deleting assigns the record itself to newRecord, which in JavaScript is no copy: the fields are
// removed from the incoming object, and that same object is returned.
const std::string kDeleteEnd =
    ";\n    newRecord = record;\n    for (i in deleteFields) {\n        delete(newRecord[deleteFields[i]]);\n    }\n"
    "    return newRecord;\n    ";

// Names are quoted so that they need no escapes: single quotes by default, double quotes for it's,
// and single quotes again for a"b. An empty delete list is accepted and renders as [], which
// leaves the record as it was.
INSTANTIATE_TEST_SUITE_P(Lists, ColumnScript,
                         ::testing::Values(ColumnCase{{"id", "name"}, "keep", kKeepStart + "['id', 'name']" + kKeepEnd},
                                           ColumnCase{
                                               {"it's", "a\"b"}, "keep", kKeepStart + "[\"it's\", 'a\"b']" + kKeepEnd},
                                           ColumnCase{{"secret"}, "delete", kDeleteStart + "['secret']" + kDeleteEnd},
                                           ColumnCase{{}, "delete", kDeleteStart + "[]" + kDeleteEnd}));

// An empty keep list would give a script that returns an empty record for every input, so the
// constructor refuses it. The same list is valid for "delete".
TEST(ColumnFilter, RefusesToKeepNoField) {
  // EXPECT_THROW checks only the type, so the exception is caught by hand to compare its message
  // too. FAIL is reached only if the constructor returns.
  try {
    ColumnFilter filter({}, "keep");
    FAIL() << "an empty keep list was accepted";
  } catch (const InvalidValue& error) {
    EXPECT_STREQ(error.what(), "filter_columns needs at least one field to keep");
  }
}

// The kind is asked for by name. A column filter answers to "Filter" and to its own name but not
// to "Js", although its JSON type is js_processor.
TEST(ColumnFilter, CountsAsAFilter) {
  const ColumnFilter filter({"a"});
  EXPECT_TRUE(filter.is_a("Filter"));
  EXPECT_TRUE(filter.is_a("ColumnFilter"));
  EXPECT_FALSE(filter.is_a("Js"));
}

TEST(FieldAddDel, AppendsCreationsAndRemovalsInOrder) {
  // Operations handed to the constructor stay in front; later calls append behind them.
  FieldAddDel node("edit", JsonArray{JsonObject{{"field", "kept"}, {"op", "REMOVE"}, {"operand", true}}});
  // The Java type falls back to the plain type when it is absent, as for f, and also when it is an
  // empty string, as for h. Only g brings its own.
  node.add_field("f", "String", std::nullopt);
  node.add_field("g", "Long", "java.lang.Long");
  node.add_field("h", "Date", "");
  // A removal is appended like a creation, with operand true. The field does not need to have been
  // added to this node before.
  node.delete_field("old");
  EXPECT_EQ(
      node.document().at("operations"),
      Json(JsonArray{JsonObject{{"field", "kept"}, {"op", "REMOVE"}, {"operand", true}},
                     JsonObject{{"field", "f"}, {"op", "CREATE"}, {"type", "String"}, {"javaType", "String"}},
                     JsonObject{{"field", "g"}, {"op", "CREATE"}, {"type", "Long"}, {"javaType", "java.lang.Long"}},
                     JsonObject{{"field", "h"}, {"op", "CREATE"}, {"type", "Date"}, {"javaType", "Date"}},
                     JsonObject{{"field", "old"}, {"op", "REMOVE"}, {"operand", true}}}));
}

// Entries are keyed by field name. The second update of a changes its script from "1" to "3" but
// keeps it ahead of b, so the order is that of the first update.
TEST(FieldCalculate, ASecondUpdateOfAFieldReplacesItsEntryInPlace) {
  FieldCalculate node("calc", "users");
  node.update("a", "1");
  node.update("b", "2");
  node.update("a", "3");
  // An entry's id is built from the node's id, the table name and the field, which keeps it the
  // same when the script is replaced.
  const std::string prefix = node.id() + "_users_";
  EXPECT_EQ(node.to_dict().at("scripts"), Json(JsonArray{JsonObject{{"field", "a"},
                                                                    {"id", prefix + "a"},
                                                                    {"lebel", "a"},
                                                                    {"script", "3"},
                                                                    {"scriptType", "js"},
                                                                    {"tableName", "users"}},
                                                         JsonObject{{"field", "b"},
                                                                    {"id", prefix + "b"},
                                                                    {"lebel", "b"},
                                                                    {"script", "2"},
                                                                    {"scriptType", "js"},
                                                                    {"tableName", "users"}}}));
  node.delete_field("a");
  // ASSERT stops the test here if the size is wrong, so the index below cannot run past the end.
  // With a gone, b has moved up to position 0.
  ASSERT_EQ(node.scripts().size(), 1u);
  EXPECT_EQ(node.scripts()[0].at("field"), Json("b"));
}

TEST(FieldCalculate, UpdateNeedsATableNameAndDeleteAnEntry) {
  // No table name is not the same as an empty one: this node refuses update, while the one built
  // with "" accepts it and writes the empty name into the entry.
  FieldCalculate without_table;
  try {
    without_table.update("a", "1");
    FAIL() << "update without table name was accepted";
  } catch (const InvalidValue& error) {
    EXPECT_STREQ(error.what(), "table_name is required");
  }
  FieldCalculate empty_table("calc", "");
  empty_table.update("a", "1");
  EXPECT_EQ(empty_table.scripts()[0].at("tableName"), Json(""));
  try {
    // Deleting a field that has no entry is an error, not a no-op, and the exception carries the
    // field's name in key.
    empty_table.delete_field("missing");
    FAIL() << "deleting a field without entry was accepted";
  } catch (const KeyNotFound& error) {
    EXPECT_EQ(error.key, "missing");
  }
}

// add and hours are the two values written to the document for the signed add_hours.
struct Shift {
  std::int64_t add_hours;
  bool add;
  std::int64_t hours;
};

void PrintTo(const Shift& shift, std::ostream* out) { *out << "addHours " << shift.add_hours; }

class TimeAdjustSigns : public ::testing::TestWithParam<Shift> {};

// The signed number is split in the document, but the accessor must still give it back with its
// sign, so -3 reads as -3 and not as 3.
TEST_P(TimeAdjustSigns, WritesTheDirectionAndTheSize) {
  TimeAdjust node(GetParam().add_hours);
  EXPECT_EQ(node.document().at("add"), Json(GetParam().add));
  EXPECT_EQ(node.document().at("hours"), Json(GetParam().hours));
  EXPECT_EQ(node.add_hours(), Json(GetParam().add_hours));
}

// Zero is the boundary: "add" is true only for a positive shift, so 0 gives false with 0 hours.
INSTANTIATE_TEST_SUITE_P(Hours, TimeAdjustSigns,
                         ::testing::Values(Shift{-3, false, 3}, Shift{0, false, 0}, Shift{5, true, 5}));

// A single string becomes a list of one. List elements that are not strings are turned into text
// in Python's style, so 5 gives "5" and null gives "None"; they are neither dropped nor refused.
TEST(TypeFilterNode, TakesOneTypeOrAList) {
  EXPECT_EQ(type_names(Json("String")), std::vector<std::string>{"String"});
  EXPECT_EQ(type_names(Json(JsonArray{"Date", 5, nullptr})), (std::vector<std::string>{"Date", "5", "None"}));
}

// A table's field metadata as the server lists it: two key fields and one other.
JsonArray users_fields() {
  return JsonArray{JsonObject{{"name", "id"}, {"primaryKey", true}}, JsonObject{{"name", "code"}, {"primaryKey", true}},
                   JsonObject{{"name", "note"}, {"primaryKey", false}}};
}

// Builds one expected operation for the connection id "c1" and the table "users", which the test
// passes to use_fields. Only the field, the type and the key position vary; the other values are
// the same for each operation.
JsonObject conversion(const std::string& field, const std::string& type, int pk_position) {
  return JsonObject{{"field", field},
                    {"field_name", field},
                    {"id", "c1_users_" + field},
                    {"label", field},
                    {"op", "CONVERT"},
                    {"operand", type},
                    {"originalDataType", "bigint(20) unsigned"},
                    {"primary_key_position", pk_position},
                    {"table_name", "table"},
                    {"type", type}};
}

TEST(TypeAdjust, TurnsTheLoadedConversionsIntoOperations) {
  TypeAdjust node("adjust");
  // The metadata decides which conversions are written and how key positions are counted, so it is
  // given here before serialising.
  node.use_fields("c1", "users", users_fields());
  node.convert("id", "long");
  // This field is not in the metadata, so it yields no operation, yet the conversion is remembered
  // and shows up in the command text below.
  node.convert("missing", "text");
  node.convert("note", "text");
  node.convert("code", "string");
  // The position is a running count of key fields met so far, in the order of the convert calls.
  // id is a key and makes it 1, note is not a key and repeats 1, and code is a key and makes it 2.
  const Json expected = JsonObject{{"id", node.id()},
                                   {"name", "adjust"},
                                   {"type", "field_mod_type_processor"},
                                   {"operations", JsonArray{conversion("id", "long", 1), conversion("note", "text", 1),
                                                            conversion("code", "string", 2)}}};
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
  // Key positions count within one serialisation: a second save writes the same.
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
  // The command text lists the conversions as requested, before any check against the metadata, so
  // the missing field is still there.
  EXPECT_EQ(node.command_entry()->text(),
            "type_adjust([['id', 'long'], ['missing', 'text'], ['note', 'text'], ['code', 'string']], users, "
            "name=adjust)");
}

// A conversion alone is not enough: without use_fields the key is left out, and the call neither
// throws nor writes an empty list.
TEST(TypeAdjust, WithoutMetadataWritesNoOperations) {
  TypeAdjust node;
  node.convert("id", "long");
  EXPECT_FALSE(node.to_dict().as_object().contains("operations"));
}

// Two pairs name b and the earlier one is used, giving "first". a and c have no pair and get both
// affixes, as in "pre_a_suf". The pair for x matches no table and adds no entry.
TEST(RenameTable, FirstMatchingPairWinsAndOthersTakePrefixAndSuffix) {
  RenameTable node("pre_", "_suf", {"a", "b", "c"},
                   JsonArray{JsonArray{"b", "first"}, JsonArray{"b", "second"}, JsonArray{"x", "y"}});
  std::vector<std::string> current;
  for (const Json& table : node.document().at("tableNames").as_array()) {
    current.emplace_back(table.at("currentTableName").as_string());
  }
  EXPECT_EQ(current, (std::vector<std::string>{"pre_a_suf", "first", "pre_c_suf"}));
  // Each element of the config has to be a pair, so a bare string in its place is refused as soon
  // as the node is built.
  EXPECT_THROW(RenameTable("", "", {"a"}, JsonArray{"a"}), WrongType);
}

// text is the stage call that a node reports for itself, written with its arguments.
struct EntryCase {
  std::string label;
  std::function<NodePtr()> make;
  std::string text;
};

class ProcessorEntry : public ::testing::TestWithParam<EntryCase> {};

// The entry is optional, so its presence is asserted first; reading text from an empty one would
// be undefined.
TEST_P(ProcessorEntry, NamesTheStageCallAndItsArguments) {
  const auto entry = GetParam().make()->command_entry();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->text(), GetParam().text);
}

// Top-level strings are printed without quotes, as in query=id > 2, while strings inside lists and
// objects get single quotes. Some arguments are positional, as in rename(old, new), and others
// carry a keyword. Defaults that were not passed can still be printed, such as
// rowFilterType=retain. The stage names differ from the class names, so both must be kept in step
// by hand.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProcessorEntry,
    ::testing::Values(
        EntryCase{"Filter", [] { return std::make_shared<Filter>("id > 2", "delete", "Row Filter"); },
                  "filter(query=id > 2, filterType=delete, name=Row Filter)"},
        EntryCase{"RowFilter", [] { return std::make_shared<RowFilter>("record.a > 1"); },
                  "rowFilter(record.a > 1, rowFilterType=retain)"},
        EntryCase{"ColumnFilter",
                  [] {
                    return std::make_shared<ColumnFilter>(std::vector<std::string>{"a", "b"}, "delete", "Exclude");
                  },
                  "filter_columns(query=['a', 'b'], filterType=delete, name=Exclude)"},
        EntryCase{"TypeFilterNode", [] { return std::make_shared<TypeFilterNode>(std::vector<std::string>{"String"}); },
                  "exclude_type(['String'])"},
        EntryCase{"FieldRename",
                  [] {
                    return std::make_shared<FieldRename>(JsonObject{{"a", "b"}});
                  },
                  "rename_fields(config={'a': 'b'}, name=Field Rename)"},
        EntryCase{"Rename", [] { return std::make_shared<Rename>("old", "new"); }, "rename(old, new)"},
        EntryCase{"RenameTable",
                  [] {
                    // An empty suffix is printed as "suffix=" with nothing after it; the argument
                    // is not left out.
                    return std::make_shared<RenameTable>("p", "", std::vector<std::string>{"a"},
                                                         JsonArray{JsonArray{"a", "b"}});
                  },
                  "renameTable(prefix=p, suffix=, config=[['a', 'b']])"},
        EntryCase{"TimeAdd", [] { return std::make_shared<TimeAdd>("seen_at"); }, "addTimeField(field=seen_at)"},
        EntryCase{"TimeAdjust", [] { return std::make_shared<TimeAdjust>(-3); },
                  "adjust_time(addHours=-3, t=['now'], name=Time Adjust)"},
        EntryCase{"FlatUnwind",
                  [] {
                    // In the flatten model the call also lists the element model and the joiner,
                    // and booleans print as True or False.
                    UnwindOptions options;
                    options.name = "flat_unwind";
                    options.path = "items";
                    options.index_name = "_index";
                    return std::make_shared<Unwind>(options);
                  },
                  "flat_unwind(path=items, index_name=_index, array_elem=BASIC, joiner=_, keep_null=True)"},
        EntryCase{"EmbeddedUnwind",
                  [] {
                    // The name keeps its default here, yet the call reads embedded_unwind, so the
                    // mode selects the stage. The element model and the joiner are left out, and
                    // the unset path and index name print as None.
                    UnwindOptions options;
                    options.mode = "EMBEDDED";
                    options.keep_null = false;
                    return std::make_shared<Unwind>(options);
                  },
                  "embedded_unwind(path=None, index_name=None, keep_null=False)"},
        EntryCase{"ValueMap", [] { return std::make_shared<ValueMap>("total", "1"); }, "valueMap(total, 1)"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.label; });

// Nodes edited through their own methods report no stage call. That shows as an empty optional, so
// callers have to test for it before using the entry.
TEST(ProcessorEntry, OperationNodesHaveNoStageCall) {
  EXPECT_FALSE(FieldAddDel().command_entry().has_value());
  EXPECT_FALSE(FieldCalculate().command_entry().has_value());
}

}  // namespace
}  // namespace brontel::pipeline
