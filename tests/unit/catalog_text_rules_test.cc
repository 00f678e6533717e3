#include <gtest/gtest.h>

#include "commands/help_command.h"
#include "commands/show_commands.h"
#include "core/json_text.h"
#include "datasource/table_fields.h"

namespace brontel {
namespace {

TEST(LikeQuery, TakesEverythingAfterTheFirstLike) {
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
  const Json fields = parse_json(R"([
    {"field_name": "a", "data_type": "DOCUMENT"},
    {"field_name": "a.b", "data_type": "INT", "primaryKey": true, "unique": true},
    {"field_name": "c", "data_type": "STRING", "primaryKey": false},
    {"field_name": "d.e.f", "data_type": "DATE", "unique": true},
    {"field_name": "g", "data_type": "INT"},
    {"field_name": "g.h", "data_type": "STRING"}
  ])");
  EXPECT_EQ(to_json_text(datasource::display_map(fields)),
            R"({"a": {"b": "INT primary_key unique"}, "c": "STRING", "d": {"e": {"f": "DATE unique"}}, )"
            R"("g": "INT", "g.h": "STRING"})");
  EXPECT_EQ(to_json_text(datasource::display_map(parse_json("[]"))), "{}");
}

}  // namespace
}  // namespace brontel
