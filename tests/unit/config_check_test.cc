/*
 * Checks user settings against rule tables: which keys survive, which defaults are filled in and
 * which message a violation carries. A ConfigCheck takes a config and a shared table, and
 * checked_config() returns a new object or throws RuleViolation; check_and_merge writes the
 * outcome back into the caller's settings. Results are compared as JSON text, so the order of keys
 * counts as well as their values. The real settings and connector tables are sampled at the end,
 * and equality of values is compared with Python's own.
 */
#include "datasource/config_check.h"

#include <gtest/gtest.h>

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "datasource/connector_rules.h"
#include "pipeline/settings_tables.h"
#include "python_reference.h"

namespace brontel::datasource {
namespace {

std::shared_ptr<const RuleTable> rules_of(RuleTable table) { return std::make_shared<const RuleTable>(std::move(table)); }

std::string checked_text(const std::string& config, const std::shared_ptr<const RuleTable>& rules, bool keep_extra) {
  return to_json_text(ConfigCheck(parse_json(config).as_object(), rules, keep_extra).checked_config());
}

// A config that passes yields a fixed text instead of an exception, so accepted and refused
// configs can stand in one table of cases.
std::string violation_of(const std::string& config, const std::shared_ptr<const RuleTable>& rules) {
  try {
    ConfigCheck(parse_json(config).as_object(), rules, false).checked_config();
  } catch (const RuleViolation& error) {
    return error.what();
  }
  return "no violation";
}

// Gives null for an unknown name; the caller has to know that the table exists.
std::shared_ptr<const RuleTable> named_table(const std::string& name) {
  for (const auto& [table_name, table] : pipeline::named_settings_tables()) {
    if (table_name == name) return table;
  }
  return nullptr;
}

// Looked up once, during static initialisation. The test below dereferences it without a check, so
// the name must be one that named_settings_tables() lists.
const auto kButtons = named_table("BUTTON");

TEST(ConfigCheck, PresenceDefaultsNestingAndExtras) {
  // Checked keys come out in the order of this table, not of the config. The rule named unused has
  // a default but is not required, so it is absent from the expected results.
  const auto rules = rules_of({
      {"flag", boolean_rule()},
      {"size", integer_rule().required().with_default(500)},
      {"name", text_rule().required()},
      {"buttons", map_rule().required().with_nested(*kButtons)},
      {"points", list_rule().required().with_default(JsonArray()).with_nested({{"k", text_rule().required()}})},
      {"unused", text_rule().with_default("never applied")},
  });
  struct Case {
    std::string config;
    bool keep_extra;
    std::string expected;
  };
  // What the nested table yields when the config gives no buttons: the required map is still
  // built, from the defaults of its own rules.
  const std::string buttons =
      R"("buttons": {"delete": false, "edit": false, "forceStop": true, "monitor": true, "reset": true, "start": false, "stop": true})";
  const std::vector<Case> cases = {
      // A false non-required flag is dropped, or carried after the checked keys with keep_extra.
      {R"({"flag": false, "name": "n"})", false, R"({"size": 500, "name": "n", )" + buttons + R"(, "points": []})"},
      {R"({"flag": false, "name": "n", "x": 1})", true,
       R"({"size": 500, "name": "n", )" + buttons + R"(, "points": [], "flag": false, "x": 1})"},
      // A required key given as null takes its default; a required key without default drops out.
      {R"({"size": null, "flag": true})", false, R"({"flag": true, "size": 500, )" + buttons + R"(, "points": []})"},
      // Nested maps keep only their table's keys even when the outer check keeps extras; a
      // list element that is not a map becomes an empty map.
      {R"({"name": "n", "buttons": {"stop": false, "other": 1}, "points": [{"k": "a", "z": 2}, "text"]})", true,
       R"({"size": 500, "name": "n", "buttons": {"delete": false, "edit": false, "forceStop": true, "monitor": true, "reset": true, "start": false, "stop": false}, "points": [{"k": "a"}, {}]})"},
      // A boolean passes an integer rule.
      {R"({"size": true, "name": "n"})", false, R"({"size": true, "name": "n", )" + buttons + R"(, "points": []})"},
  };
  // In the first case flag is false and drops out, size takes 500, name is kept, buttons come from
  // their defaults and points becomes the empty list.
  for (const Case& c : cases) EXPECT_EQ(checked_text(c.config, rules, c.keep_extra), c.expected) << c.config;
}

TEST(ConfigCheck, ViolationsCarryTheirMessages) {
  // The inner rule of nested shows that a violation below the top level is reported by the inner
  // key alone, without the path to it.
  const auto rules = rules_of({
      {"readBatchSize", integer_rule()},
      {"flag", boolean_rule()},
      {"type", text_rule().one_of({"initial_sync", "cdc", "initial_sync+cdc"})},
      {"syncType", text_rule().matching("sync")},
      {"count", integer_rule().one_of({1, 2})},
      {"nested", map_rule().with_nested({{"inner", integer_rule().required()}})},
  });
  struct Case {
    std::string config;
    std::string message;
  };
  // The pattern has to match from the start but need not reach the end, as with Python's re.match:
  // syncing later passes and resync does not. A boolean rule refuses 1, although an integer rule
  // accepts true.
  const std::vector<Case> cases = {
      {R"({"readBatchSize": "500"})", "type of `readBatchSize` must `<class 'int'>`"},
      {R"({"readBatchSize": 1.5})", "type of `readBatchSize` must `<class 'int'>`"},
      {R"({"flag": 1})", "type of `flag` must `<class 'bool'>`"},
      {R"({"type": "full"})", "`type` must in ['initial_sync', 'cdc', 'initial_sync+cdc']"},
      {R"({"syncType": "resync"})", "Regular expression mismatch"},
      {R"({"syncType": "sync"})", "no violation"},
      {R"({"syncType": "syncing later"})", "no violation"},
      {R"({"count": true})", "no violation"},  // True == 1
      {R"({"count": 3})", "`count` must in [1, 2]"},
      {R"({"nested": {"inner": "x"}})", "type of `inner` must `<class 'int'>`"},
  };
  for (const Case& c : cases) EXPECT_EQ(violation_of(c.config, rules), c.message) << c.config;
}

TEST(ConfigCheck, DefaultsAreCopiedPerUse) {
  const auto rules = rules_of({{"list", list_rule().required().with_default(JsonArray{1})}});
  JsonObject first = ConfigCheck(JsonObject(), rules).checked_config();
  // Changes the list that came from the default. If it were shared with the rule table, the second
  // check would return [1, 2].
  first["list"].as_array().push_back(2);
  EXPECT_EQ(to_json_text(ConfigCheck(JsonObject(), rules).checked_config()), R"({"list": [1]})");
}

TEST(ConfigCheck, AFailedMergeLeavesTheSettingsAsTheyWere) {
  // b passes, c would be added and a fails last, so a merge that wrote keys as it went would leave
  // c behind.
  JsonObject settings = parse_json(R"({"b": 1, "a": "x"})").as_object();
  const auto rules = rules_of({{"b", integer_rule().required()}, {"c", integer_rule().required().with_default(2)},
                               {"a", integer_rule().required()}});
  EXPECT_THROW(check_and_merge(settings, rules, true), RuleViolation);
  EXPECT_EQ(to_json_text(settings), R"({"b": 1, "a": "x"})");
  settings["a"] = 3;
  check_and_merge(settings, rules, true);
  // Keys already present keep their places and the new one is added at the end; the text
  // comparison depends on this.
  EXPECT_EQ(to_json_text(settings), R"({"b": 1, "a": 3, "c": 2})");
}

TEST(ConfigCheck, SettingsTablesFillTheirDefaults) {
  const std::string migrate = checked_text("{}", pipeline::job_config("migrate"), false);
  EXPECT_NE(migrate.find(R"("syncType": "migrate")"), std::string::npos);
  EXPECT_NE(migrate.find(R"("hysteresisInterval": 500)"), std::string::npos);
  // The closing quote is part of the search, so a longer key that merely begins with this name
  // would not count as a find.
  EXPECT_EQ(migrate.find("planStartDate\""), std::string::npos);
  const std::string sync = checked_text("{}", pipeline::job_config("sync"), false);
  EXPECT_NE(sync.find(R"("autoInspect": false)"), std::string::npos);
  EXPECT_EQ(sync.find("hysteresisInterval"), std::string::npos);
  // ssl was not given and appears with its default, placed by the order of the rule table between
  // the two given keys.
  EXPECT_EQ(checked_text(R"({"isUri": true, "uri": "mongodb://h/db"})", connector_rules("mongodb", "uri"), true),
            R"({"isUri": true, "ssl": false, "uri": "mongodb://h/db"})");
  EXPECT_EQ(violation_of(R"({"isUri": false, "uri": "x"})", connector_rules("mongodb", "uri")),
            "`isUri` must in [True]");
  // Unknown names give a null table, not an exception. A connector can have rules and still lack
  // them for one mode: mysql has a table, but none for uri.
  EXPECT_EQ(pipeline::job_config("other"), nullptr);
  EXPECT_EQ(connector_rules("mysql", "uri"), nullptr);
  EXPECT_TRUE(has_connector_rules("mysql"));
}

TEST(PyEquals, AgreesWithPython) {
  // The hard pairs are numeric. 18446744073709551615 and -1 share the same 64 bits but differ in
  // value. 9007199254740993 is 2^53 + 1, which a double cannot hold; converting it would round to
  // the other number and make them equal, while Python compares the exact values. Booleans equal 0
  // and 1 but not 2, also inside lists, and the order of keys in a map does not matter.
  const std::vector<std::string> pairs = {
      "[true, 1]", "[false, 0]", "[1, 1.0]", "[1, 1.5]", "[\"1\", 1]", "[null, false]", "[[1, true], [1.0, 1]]",
      R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])", "[18446744073709551615, -1]", "[9007199254740993, 9007199254740992.0]",
      "[-0.0, 0]", "[[], {}]", "[0, false]", "[2, true]"};
  // Python decodes the same JSON text and returns the word True or False, which is why the loop
  // turns the C++ result into those words.
  const auto expected = brontel::testing::python_results("def f(b): a, c = json.loads(b); return str(a == c)", pairs);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Json pair = parse_json(pairs[i]);
    EXPECT_EQ(py_equals(pair.as_array()[0], pair.as_array()[1]) ? "True" : "False", expected[i]) << pairs[i];
  }
}

}  // namespace
}  // namespace brontel::datasource
