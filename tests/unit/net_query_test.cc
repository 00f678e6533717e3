/*
 * Fixes how request parameters become URL text, from the escaping of a single value to a whole
 * query joined to a URL. form_encode and param_text cover single values and encode_query a full
 * list of them, while merge_params settles names given twice and append_query joins the result to
 * a URL. redact_url works on the finished URL.
 */
#include <gtest/gtest.h>

#include "net/query.h"

namespace brontel::net {
namespace {

// A blank becomes a plus sign, and text beyond ASCII is escaped byte by byte: ü is C3 BC in UTF-8,
// hence %C3%BC.
TEST(FormEncode, KeepsUnreservedAndEscapesTheRest) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"abcXYZ019_.-~", "abcXYZ019_.-~"},
      {"a b", "a+b"},
      {"it's", "it%27s"},
      {"a*b", "a%2Ab"},
      {"x=1&y=2", "x%3D1%26y%3D2"},
      {"Zürich", "Z%C3%BCrich"},
      {"{\"a\": 1}", "%7B%22a%22%3A+1%7D"},
      {"/path?q", "%2Fpath%3Fq"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
}

TEST(ParamText, WritesValuesAsThePythonSideDoes) {
  EXPECT_EQ(param_text(Json("x y")), "x y");
  EXPECT_EQ(param_text(Json(true)), "True");
  EXPECT_EQ(param_text(Json(false)), "False");
  EXPECT_EQ(param_text(Json(42)), "42");
  EXPECT_EQ(param_text(Json(-7)), "-7");
  EXPECT_EQ(param_text(Json(0.5)), "0.5");
  EXPECT_EQ(param_text(Json(1.0)), "1.0");
  EXPECT_EQ(param_text(Json(JsonObject{{"a", 1}})), "{\"a\": 1}");
}

// The null drops its name too, and the list repeats its name for each item.
TEST(EncodeQuery, KeepsOrderSkipsNullsAndExpandsLists) {
  const QueryParams params{{"b", Json("x y")},    {"a", Json(true)},
                           {"skip", Json(nullptr)}, {"ids", Json(JsonArray{"1", "2"})},
                           {"n", Json(3)}};
  EXPECT_EQ(encode_query(params), "b=x+y&a=True&ids=1&ids=2&n=3");
}

// lang stays second but takes the value fr; filter is new and goes last.
TEST(MergeParams, RequestValueWinsInTheSessionPosition) {
  const QueryParams session{{"access_token", Json("t")}, {"lang", Json("en")}};
  const QueryParams request{{"lang", Json("fr")}, {"filter", Json("{}")}};
  const QueryParams merged = merge_params(session, request);
  EXPECT_EQ(encode_query(merged), "access_token=t&lang=fr&filter=%7B%7D");
}

TEST(AppendQuery, FollowsAQueryTheURLAlreadyCarries) {
  EXPECT_EQ(append_query("http://h/api/Task", {{"a", Json(1)}}), "http://h/api/Task?a=1");
  EXPECT_EQ(append_query("http://h/api/Task?filter=x", {{"a", Json(1)}}), "http://h/api/Task?filter=x&a=1");
  EXPECT_EQ(append_query("http://h/api/Task", {}), "http://h/api/Task");
}

// Here a blank becomes %20, and with no extra characters even the dot is escaped.
TEST(PercentEncode, KeepsOnlyTheGivenExtraCharacters) {
  EXPECT_EQ(percent_encode("a.b(c) d", "_-~.()"), "a.b(c)%20d");
  EXPECT_EQ(percent_encode("a.b", ""), "a%2Eb");
}

// The whole name must match, so my_access_token keeps its value.
TEST(RedactUrl, HidesTheAccessTokenOnly) {
  EXPECT_EQ(redact_url("http://h/api/Task?access_token=secret&x=1"), "http://h/api/Task?access_token=***&x=1");
  EXPECT_EQ(redact_url("http://h/api/Task?x=1&access_token=secret"), "http://h/api/Task?x=1&access_token=***");
  EXPECT_EQ(redact_url("http://h/api/Task?my_access_token=1"), "http://h/api/Task?my_access_token=1");
  EXPECT_EQ(redact_url("http://h/api/Task"), "http://h/api/Task");
}

}  // namespace
}  // namespace brontel::net
