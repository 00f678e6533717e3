/*
 * Pins the exact paths, JSON texts and messages the client exchanges with the server, along with
 * the checks on ids, times and server addresses, without needing a server. Most cases call a
 * function that builds a document or address and compare the result; the reply and address checks
 * run through tables of inputs. Where JSON is compared as text, key order and spacing count too,
 * so reordering keys in a builder fails the test even if the values stay the same.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "api/api_servers_api.h"
#include "api/data_source_api.h"
#include "api/task_api.h"
#include "config/signin.h"
#include "net/agent_channel.h"

namespace brontel {
namespace {

TEST(TaskByNamePath, EscapesDotAndParenthesesForThePattern) {
  EXPECT_EQ(api::TaskApi::task_by_name_path("a.b(c)"),
            "/Task?filter=%7B%22where%22%3A%7B%22name%22%3A%7B%22like%22%3A%22a%5C%5C.b%5C%5C(c%5C%5C)%22%7D%7D%7D");
  // Other pattern characters and non-ASCII names are only percent-encoded.
  EXPECT_EQ(api::TaskApi::task_by_name_path("x*y é"),
            "/Task?filter=%7B%22where%22%3A%7B%22name%22%3A%7B%22like%22%3A%22x%2Ay%20%5Cu00e9%22%7D%7D%7D");
}

// The end time is the one passed in and the start lies 300000 milliseconds earlier: 1000000 -
// 300000 = 700000. For the field list only its length and last entry are checked.
TEST(MeasurementBody, CoversFiveMinutesWithTheThirtyOneFields) {
  const Json body = api::TaskApi::measurement_body("t1", "r1", 1000000);
  const auto& param = body.at("totalData").at("param");
  EXPECT_EQ(body.at("totalData").at("uri"), "/api/measurement/query/v2");
  EXPECT_EQ(param.at("startAt"), 700000);
  EXPECT_EQ(param.at("endAt"), 1000000);
  const auto& data = param.at("samples").at("data");
  EXPECT_EQ(data.at("fields").as_array().size(), 31u);
  EXPECT_EQ(data.at("fields").as_array().back(), "lastFiveMinutesQps");
  EXPECT_EQ(to_json_text(data.at("tags")), R"({"taskId": "t1", "taskRecordId": "r1", "type": "task"})");
}

TEST(PublishDocument, PathsAndParametersAsTheServerExpects) {
  const Json doc = api::ApiServersApi::publish_document("orders", "c1", "orders", JsonArray{});
  EXPECT_EQ(doc.at("path"), "/api/v1/orders");
  EXPECT_EQ(doc.at("describtion"), "");
  const auto& paths = doc.at("paths").as_array();
  // Stops the test on a wrong count, because the loop indexes expected_paths by position and the
  // checks after it read entries 3 and 4.
  ASSERT_EQ(paths.size(), 5u);
  const char* expected_paths[] = {"/api/v1/orders", "/api/v1/orders/{id}", "/api/v1/orders{id}", "/api/v1/orders{id}",
                                  "/api/v1/orders"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i].at("path"), expected_paths[i]);
    EXPECT_EQ(to_json_text(paths[i].at("acl")), "[\"admin\"]");
  }
  // Optional keys have to be absent, not null or empty, hence contains() instead of a comparison
  // of values.
  EXPECT_FALSE(paths[0].as_object().contains("params"));
  EXPECT_FALSE(paths[3].as_object().contains("result"));
  EXPECT_FALSE(paths[3].at("params").at(0).as_object().contains("defaultvalue"));
  EXPECT_EQ(paths[4].at("params").as_array().size(), 4u);
}

// A null name leaves the name condition out altogether; a given one is added after createType,
// with "i" as its options. The system-type exclusion stays in both cases.
TEST(BuilderFilter, KeyOrderWithAndWithoutName) {
  EXPECT_EQ(to_json_text(api::DataSourceApi::builder_filter(20, 0, nullptr)),
            R"({"order": "last_updated DESC", "limit": 20, "noSchema": 1, "skip": 0, )"
            R"("where": {"createType": {"$ne": "System"}}})");
  const std::string query = "my";
  EXPECT_EQ(to_json_text(api::DataSourceApi::builder_filter(5, 10, &query).at("where")),
            R"({"createType": {"$ne": "System"}, "name": {"like": "my", "options": "i"}})");
}

// No verdict means the message is not the awaited answer and should be skipped; "ready" gives true
// and "invalid" false. The second case lacks the outer "pipe" type and is skipped although it has
// no result, while the same data inside a "pipe" message throws. A status of null is skipped as
// well.
TEST(ReplyVerdict, SkipsOtherMessagesAndReadsTheStatus) {
  const struct {
    const char* message;
    std::optional<bool> verdict;
  } cases[] = {
      {R"({"type": "ping", "data": {}})", std::nullopt},
      {R"({"data": {"type": "testConnectionResult"}})", std::nullopt},
      {R"({"type": "pipe", "data": {"type": "loadSchemaProgress", "result": {"progress": 0}}})", std::nullopt},
      {R"({"type": "pipe", "data": {"type": "testConnectionResult", "result": {"status": null}}})", std::nullopt},
      {R"({"type": "pipe", "data": {"type": "testConnectionResult", "result": {"status": "ready"}}})", true},
      {R"({"type": "pipe", "data": {"type": "testConnectionResult", "result": {"status": "invalid"}}})", false},
      {R"([1, 2])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(net::reply_verdict(parse_json(c.message)), c.verdict) << c.message;
  EXPECT_THROW(net::reply_verdict(parse_json(R"({"type": "pipe"})")), net::AgentMessageNotJson);
  EXPECT_THROW(net::reply_verdict(parse_json(R"({"type": "pipe", "data": {"type": "testConnectionResult"}})")),
               net::AgentMessageNotJson);
}

TEST(AgentChannel, IdsHaveTheVersionFourLayoutAndDiffer) {
  const std::regex layout("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  // A repeated id would leave the set smaller than 200, so the size check after the loop catches
  // duplicates.
  for (int i = 0; i < 200; ++i) {
    const std::string id = net::gen_ws_uuid();
    EXPECT_TRUE(std::regex_match(id, layout)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// The web scheme decides the socket scheme, https giving wss and http giving ws.
TEST(AgentChannel, AddressesAndMessages) {
  EXPECT_EQ(net::hosted_agent_uri("https://cloud.example", "n1"), "wss://cloud.example/ox/ws/agent?id=n1");
  EXPECT_EQ(net::hosted_agent_uri("http://127.0.0.1:5", "n1"), "ws://127.0.0.1:5/ox/ws/agent?id=n1");
  // The generated id differs on each call, so only the text before it is compared; rfind with
  // position 0 tests for a prefix. The id joins with "&" because the address already has a query.
  EXPECT_EQ(net::ws_uri_with_id("ws://h/ws/agent?access_token=t").rfind("ws://h/ws/agent?access_token=t&id=", 0), 0u);
  EXPECT_EQ(net::cookie_header({{"user_id", "u1"}, {"s", "x"}}), "user_id=u1; s=x");

  // The plain password is kept and repeated as database_password, and updateSchema stands beside
  // data. In the schema message below it stands inside data, and the given everLoadSchema of false
  // is overwritten with true.
  const Json test = net::connection_test_message(JsonObject{{"id", "c1"}, {"plain_password", "pw"}});
  EXPECT_EQ(to_json_text(test), R"({"type": "testConnection", "data": {"id": "c1", "plain_password": "pw", )"
                                R"("database_password": "pw", "transformed": true}, "updateSchema": true})");
  const Json load = net::node_schema_message(JsonObject{{"id", "c1"}, {"everLoadSchema", false}});
  EXPECT_EQ(to_json_text(load), R"({"type": "testConnection", "data": {"id": "c1", "everLoadSchema": true, )"
                                R"("disabledLoadSchema": false, "heartbeatEnable": false, "loadSchemaField": true, )"
                                R"("updateSchema": true}})");
}

TEST(SignIn, WelcomeTimeUsesEnglishNamesAndTheFixedZone) {
  // Fixes the process's zone so the expected clock time does not depend on the machine; tzset
  // makes the change take effect. The label reads CST even with UTC set here.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(welcome_time(1700000000), "Tue Nov 14 22:13:20 CST 2023");
  EXPECT_EQ(welcome_time(0), "Thu Jan 01 00:00:00 CST 1970");
}

// The same text can pass in one mode and fail in the other. A hosted address needs an http or
// https scheme and a host, and may have a path; otherwise a bare host with an optional port or an
// https address passes, while an http scheme, the path in "h:1/api", a space or an empty text is
// refused.
TEST(SignIn, ServerAddressChecks) {
  const struct {
    const char* server;
    bool hosted;
    bool valid;
  } cases[] = {
      {"127.0.0.1:3030", false, true},   {"server.example", false, true}, {"[::1]:3030", false, true},
      {"https://op.example", false, true}, {"host port", false, false},   {"http://h:1", false, false},
      {"h:1/api", false, false},         {"", false, false},              {"http://127.0.0.1:5", true, true},
      {"https://cloud.example/base", true, true}, {"cloud.example", true, false}, {"https://", true, false},
  };
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(check_server_address(c.server, c.hosted)) << c.server;
    } else {
      EXPECT_THROW(check_server_address(c.server, c.hosted), std::invalid_argument) << c.server;
    }
  }
}

}  // namespace
}  // namespace brontel
