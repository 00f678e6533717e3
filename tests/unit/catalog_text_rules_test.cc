/*
 * Pins down small text rules behind the console commands: the search text after like, the value
 * hidden in a visibility condition, the nested view of table fields and the printed form of a
 * connector's settings. The first three compare plain return values. The last captures the console
 * output and compares it whole, colours included, so a changed order or indent fails it too.
 */
#include <gtest/gtest.h>

#include "commands/help_command.h"
#include "console_capture.h"
#include "commands/show_commands.h"
#include "core/json_text.h"
#include "datasource/table_fields.h"

namespace brontel {
namespace {

TEST(LikeQuery, TakesEverythingAfterTheFirstLike) {
  // The search is for the letters and not the word, so unlikely matches and leaves ly. A later
  // like is dropped from the query along with the extra blank. No like at all gives no value,
  // while like with nothing after it gives an empty query; callers can tell the two apart.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"jobs like ord", "ord"},
      {"tables like a like b", "a b"},
      {"tables unlikely", "ly"},
      {"tables", std::nullopt},
      {"tables like", ""},
  };
  for (const auto& [line, query] : cases) EXPECT_EQ(commands::get_like_query(line), query) << line;
}

TEST(VisibleCondition, ReadsTheControllingValue) {
  // Not being false reads as True and not being true as False; another value after !== keeps a
  // leading not. With === the right side is taken up to the closing braces, so a ternary after it
  // stays in the value. A ternary without a comparison gives a value only where the text before
  // its question mark is true. A second == makes the condition unreadable.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"{{$deps[0] !== 'false'}}", "True"},
      {"{{$deps[0] !== 'FALSE'}}", "True"},
      {"{{$deps[0] !== true}}", "False"},
      {"{{$deps[0] !== 'uri'}}", "not uri"},
      {"{{$deps[0] === true}}", "True"},
      {"{{$deps[0] === 'standard'}}", "standard"},
      {"{{$deps[0] === TRUE}}", "TRUE"},
      {"{{$deps[0] == FALSE}}", "False"},
      {"{{$deps[0] == 'x' == 'y'}}", std::nullopt},
      {"{{$deps[0] ? true : false}}", std::nullopt},
      {"{{ $deps[0] === undefined ? true : false }}", "undefined ? true : false"},
      {"{{true ? $deps[0] : 1}}", "True"},
      {"{{$deps[0]}}", std::nullopt},
      {"visible", std::nullopt},
  };
  for (const auto& [condition, value] : cases) EXPECT_EQ(commands::read_condition(condition), value) << condition;
}

TEST(DisplayMap, NestsDottedFieldsAndShowsKeys) {
  // The fields meet three cases: a is a DOCUMENT and gives way to a map when a.b arrives, d and e
  // have no field of their own and are created on the way to f, and g is an INT, which cannot hold
  // children, so g.h stays a flat key.
  const Json fields = parse_json(R"([
    {"field_name": "a", "data_type": "DOCUMENT"},
    {"field_name": "a.b", "data_type": "INT", "primaryKey": true, "unique": true},
    {"field_name": "c", "data_type": "STRING", "primaryKey": false},
    {"field_name": "d.e.f", "data_type": "DATE", "unique": true},
    {"field_name": "g", "data_type": "INT"},
    {"field_name": "g.h", "data_type": "STRING"}
  ])");
  // Key words follow the type only where the flag is true: c has primaryKey set to false and shows
  // its type alone.
  EXPECT_EQ(to_json_text(datasource::display_map(fields)),
            R"({"a": {"b": "INT primary_key unique"}, "c": "STRING", "d": {"e": {"f": "DATE unique"}}, )"
            R"("g": "INT", "g.h": "STRING"})");
  EXPECT_EQ(to_json_text(datasource::display_map(parse_json("[]"))), "{}");
}

}  // namespace
}  // namespace brontel

namespace brontel {
namespace {

// Terminal escape codes: bold blue here, bold green below, each closed by a reset so that the
// colour does not run on.
std::string blue(const std::string& text) { return "\x1b[1;34m" + text + "\x1b[0m"; }
std::string green(const std::string& text) { return "\x1b[1;32m" + text + "\x1b[0m"; }

TEST(ConnectorSettings, GroupsEnumsDependenciesAndArrays) {
  // Forty values, +0 to +39, are far more than are printed: the expected output shows three and
  // then an ellipsis.
  std::string zones = "[";
  for (int hour = 0; hour < 40; ++hour) zones += (hour ? ", " : "") + std::string("{\"value\": \"+") + std::to_string(hour) + "\"}";
  zones += "]";
  // The raw string has its own delimiter because the target text contains a bracket followed by a
  // quote, which would end a plain one. The data mixes in what must not be printed: a blank and a
  // numeric enum value, a reaction without a visible condition and one whose condition has no
  // readable value. Groups of type void add no level, so host and port end up side by side in the
  // array line.
  const Json properties = parse_json(R"json({
    "host": {"type": "string", "required": true, "apiServerKey": "database_host"},
    "addtionalString": {"type": "string", "apiServerKey": "addtionalString"},
    "timezone": {"type": "string", "required": true, "enum": )json" + zones + R"json(},
    "mode": {"type": "string", "required": true, "enum": [{"value": "a"}, {"value": " "}, {"value": 1}, {"value": "b"}],
             "x-reactions": [{"target": "*(masterSlaveAddress,port)", "fulfill": {"state": {"visible": "{{$deps[0] === 'b'}}"}}},
                             {"target": "x", "fulfill": {"state": {}}},
                             {"target": "y", "fulfill": {"state": {"visible": "{{$deps[0]}}"}}}]},
    "OPTIONAL_FIELDS": {"type": "void", "properties": {
      "ssl": {"type": "boolean", "x-reactions": {"dependencies": ["mode", "host"], "fulfill": {"state": {}}}},
      "masterSlaveAddress": {"type": "array", "apiServerKey": "hosts", "items": {"type": "object", "properties": {
        "row": {"type": "void", "properties": {"host": {"type": "string"},
                                              "group": {"type": "void", "properties": {"port": {"type": "number"}}}}}}}}
    }}
  })json");
  // The capture must exist before the printing starts, or the output would go past it.
  testing::ConsoleCapture console;
  commands::print_connector_settings(properties);
  EXPECT_EQ(testing::without_padding(console.take()),
            "required config:\n"
            "    " + green("host") + ": database_host (Type: string)\n"
            "    " + green("timezone") + ":  (Type: string)\n"
            "        Enum values: " + blue("+0") + ", " + blue("+1") + ", " + blue("+2") + ", " + blue("...") + "\n"
            "    " + green("mode") + ":  (Type: string)\n"
            "        Enum values: " + blue("a") + ", " + blue("b") + "\n"
            "        Dependencies:\n"
            "            When value is " + blue("b") + ", requires: " + blue("primarySecondaryAddress, port") + "\n"
            "optional config:\n"
            "    " + green("additionalString") + ": additionalString (Type: string)\n"
            "    " + green("ssl") + ":  (Type: boolean)\n"
            "        Depends on: " + blue("mode, host") + "\n"
            "    " + green("primarySecondaryAddress") + ": hosts (Type: array)\n"
            "        Array[host: string, port: number]\n");
}

}  // namespace
}  // namespace brontel
