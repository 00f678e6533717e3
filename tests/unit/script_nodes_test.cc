// The script and union nodes: their JSON and the headers around their scripts.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>

#include "core/json_text.h"
#include "pipeline/nodes/js.h"
#include "pipeline/nodes/python_script.h"
#include "pipeline/nodes/rename.h"
#include "pipeline/nodes/union_node.h"
#include "pipeline/nodes/value_map.h"

namespace brontel::pipeline {
namespace {

// Js and Python expect these attrs in their JSON; the Py and UnionNode expectations have no attrs
// key.
const Json kScriptAttrs =
    JsonObject{{"accessNodeProcessId", ""}, {"connectionType", "source_and_target"}, {"position", JsonArray{0, 0}}};

// Ends at the colon of the function head with no newline, so whatever follows has to bring its own
// line break.
const std::string kPyImports =
    "import json, random, time, datetime, uuid, types, yaml\nimport urllib, urllib2, requests\n"
    "import math, hashlib, base64\ndef process(record, context):";
// Built from kPyImports, which must stay defined above it: constants in one source file are
// initialised in order of definition. The text opens with the docstring right after the colon and
// ends in a newline, so the code starts on a line of its own.
const std::string kPyHeader =
    kPyImports +
    "\"\"\"\nDetailed context description can be found in the API documentation\ncontext = {\n"
    "  \"event\": {},  #Data source event type, table name, and other information\n"
    "  \"before\": {}, #Content before data changes\n  \"info\": {},   #Data source event information\n"
    "  \"global\": {}  #A state storage container on the node dimension within the task cycle\n}\n\"\"\"\n"
    "# Enter you code at here\n";

// Pairs the constructor's header flag with the script text expected for the body "return record;".
struct HeaderCase {
  bool func_header;
  std::string script;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const HeaderCase& header, std::ostream* out) { *out << (header.func_header ? "with header" : "bare"); }

class JsHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(JsHeader, WrapsTheScriptOnlyWhenAsked) {
  Js node("return record;", "ZibModelDeclare.setPk(zibTable, 'id');\n", GetParam().func_header, "js", "JS");
  EXPECT_EQ(node.to_js(), GetParam().script);
  // The id is read back from the node because it is not a fixed value. Comparing serialized text
  // also catches a key too many or too few.
  const Json expected = JsonObject{{"attrs", kScriptAttrs},
                                   {"id", node.id()},
                                   {"name", "JS"},
                                   {"type", "js_processor"},
                                   {"script", GetParam().script},
                                   {"declareScript", "ZibModelDeclare.setPk(zibTable, 'id');\n"}};
  // One script key, holding what the agent runs; the language is not part of the JSON.
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
}

// With the flag set, the function head and a hint comment come before the body and the closing
// brace directly after it. Without it the body comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Headers, JsHeader,
    ::testing::Values(HeaderCase{true, "function process(record){\n\n\t// Enter you code at here\nreturn record;}"},
                      HeaderCase{false, "return record;"}));

TEST(Py, PutsTheContextHeaderDirectlyBeforeTheCode) {
  Py node("return record", "decl");
  const Json expected = JsonObject{{"script", kPyHeader + "return record"},
                                   {"declareScript", "decl"},
                                   {"concurrentNum", 1},
                                   {"type", "python_processor"},
                                   {"catalog", "processor"},
                                   {"isTransformed", false},
                                   {"id", node.id()},
                                   {"name", "Python"},
                                   {"elementType", "Node"},
                                   {"disabled", false}};
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
}

TEST(Python, PutsTheImportsAndTheFunctionHeadBeforeTheScript) {
  // The script's leading newline ends the "def" line, and its four spaces make it the function's
  // body.
  Python node("\n    return record", "", "py", "clean");
  EXPECT_EQ(node.to_python(), kPyImports + "\n    return record");
  const Json expected = JsonObject{{"attrs", kScriptAttrs},
                                   {"id", node.id()},
                                   {"name", "clean"},
                                   {"type", "python_processor"},
                                   {"script", kPyImports + "\n    return record"},
                                   {"declareScript", ""}};
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
}

TEST(UnionNode, WritesItsConcurrency) {
  UnionNode node;
  // A default-constructed node writes a concurrency of 2 while enableConcurrentProcess stays
  // false.
  const Json expected = JsonObject{
      {"id", node.id()},           {"catalog", "processor"}, {"elementType", "Node"},           {"name", "Union"},
      {"type", "union_processor"}, {"concurrentNum", 2},     {"enableConcurrentProcess", false}};
  EXPECT_EQ(to_json_text(node.to_dict()), to_json_text(expected));
}

TEST(ValueMap, AssignsTheExpressionToTheField) {
  // The field name is written as a quoted key and the expression is copied as code, so "record.a *
  // 2" stays unquoted.
  EXPECT_EQ(ValueMap("total", "record.a * 2").to_js(), "\n    record[\"total\"] = record.a * 2;\n        ");
}

TEST(ScriptEntries, NameTheStageCallAndItsArguments) {
  // The entry shows the script as it was given: the header flag is true here, yet no function head
  // appears. An empty argument keeps its name, as in "declareScript=,".
  EXPECT_EQ(Js("return record;", "", true, "js", "JS").command_entry()->text(),
            "js(script=return record;, declareScript=, language=js, name=JS)");
  EXPECT_EQ(Py("return record", "d").command_entry()->text(), "py(script=return record, declareScript=d, name=Python)");
  // The "py" argument does not appear in the entry, whereas Js does list its language.
  EXPECT_EQ(Python("pass", "", "py", "p1").command_entry()->text(), "py(script=pass, declareScript=, name=p1)");
  EXPECT_EQ(UnionNode().command_entry()->text(), "union(name=Union)");
}

TEST(ScriptNodes, ARenameIsAJs) {
  const Rename rename("old", "new");
  // is_a answers for the node's own type and for its base, but not downwards: a plain Js is no
  // Rename.
  EXPECT_TRUE(rename.is_a("Rename"));
  EXPECT_TRUE(rename.is_a("Js"));
  EXPECT_EQ(rename.to_declareScript(), "");
  EXPECT_FALSE(Js("x").is_a("Rename"));
}

}  // namespace
}  // namespace brontel::pipeline
