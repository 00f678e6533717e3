/*
 * Checks how requests are put together and how answers are read, without sending anything. A
 * RequestSession turns a method, a path and options into an HttpRequest whose URL depends on its
 * mode: self-hosted at first, hosted once keys are set. Response parses the body on construction
 * and gives access to fields by path, and authentication_check judges such a Response according to
 * the session's mode.
 */
#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "net/cookie_jar.h"
#include "net/errors.h"
#include "net/request_session.h"

namespace brontel::net {
namespace {

TEST(BaseUrl, UsesAnHttpsServerTextAsItIs) {
  EXPECT_EQ(base_url_for("127.0.0.1:3030"), "http://127.0.0.1:3030/api");
  EXPECT_EQ(base_url_for("https://cloud.example:8443"), "https://cloud.example:8443");
  EXPECT_EQ(base_url_for("myhttpshost:80"), "myhttpshost:80");  // "https" anywhere counts
}

TEST(HostedPrefix, AgentAndDefaultSinkPathsOnlyAsWritten) {
  // The prefix goes by the exact path: a trailing slash, a further segment or a query string is
  // enough to move "/agent" to "/ox/api".
  const struct {
    const char* path;
    const char* prefix;
  } cases[] = {
      {"/agent", "/api/oxm"},
      {"/agent/agentCount", "/api/oxm"},
      {"/mdb-instance-assigned", "/api/oxm"},
      {"/mdb-instance-assigned/connection", "/api/oxm"},
      {"/agent/", "/ox/api"},
      {"/agent/other", "/ox/api"},
      {"/agent?x=1", "/ox/api"},
      {"/Task", "/ox/api"},
  };
  for (const auto& c : cases) EXPECT_EQ(hosted_prefix(c.path), c.prefix) << c.path;
}

TEST(PrepareRequest, SelfHostedMergesSessionParametersAndSendsCookies) {
  RequestSession session("127.0.0.1:3030");
  session.set_params({{"access_token", Json("tok")}, {"lang", Json("en")}});
  session.cookies().set("user_id", "u1");
  RequestOptions options;
  // A request parameter overrides the session's value but keeps its position, so "lang" stays
  // second and becomes "fr"; new names follow at the end. False is written "False", as Python
  // spells it.
  options.params = {{"lang", Json("fr")}, {"force", Json(false)}};
  options.json_text = to_json_text(JsonObject{{"name", "caf\xc3\xa9"}});
  const HttpRequest request = session.prepare_request("PATCH", "/Task?filter=x", options);
  // The path already has a query, so the parameters are joined with "&" and not a second "?".
  EXPECT_EQ(request.url, "http://127.0.0.1:3030/api/Task?filter=x&access_token=tok&lang=fr&force=False");
  ASSERT_TRUE(request.body);
  EXPECT_EQ(*request.body, "{\"name\": \"caf\\u00e9\"}");
  // Headers are whole "Name: value" lines, so the search needs the exact spelling; their order is
  // left open.
  EXPECT_NE(std::find(request.headers.begin(), request.headers.end(), "Content-Type: application/json"),
            request.headers.end());
  EXPECT_NE(std::find(request.headers.begin(), request.headers.end(), "Cookie: user_id=u1"), request.headers.end());
  EXPECT_EQ(request.timeout_seconds, kRequestTimeoutSeconds);
}

TEST(PrepareRequest, SelfHostedHttpsServerHasNoApiPrefix) {
  RequestSession session("https://secure.example:8443");
  EXPECT_EQ(session.prepare_request("GET", "/Task", {}).url, "https://secure.example:8443/Task");
}

TEST(PrepareRequest, HostedRequestsChooseTheirPrefixAndEndWithTheSignature) {
  RequestSession session("http://127.0.0.1:9");
  // Setting the keys switches the session to hosted mode, where the URL is the server text as
  // given, then the prefix, then the path.
  session.set_ak_sk("ak", "sk");
  RequestOptions options;
  options.params = {{"taskIds", Json("1")}};
  options.timeout_seconds = 3;
  const HttpRequest agent = session.prepare_request("GET", "/agent", options);
  // rfind with position 0 tests only the beginning. The values of ts and sign are not compared,
  // just the fixed text around them.
  EXPECT_EQ(agent.url.rfind("http://127.0.0.1:9/api/oxm/agent?taskIds=1&ts=", 0), 0u) << agent.url;
  EXPECT_NE(agent.url.find("&signVersion=1.0&accessKey=ak&sign="), std::string::npos) << agent.url;
  EXPECT_EQ(agent.timeout_seconds, 3);

  const HttpRequest task = session.prepare_request("GET", "/Task?filter=%7B%7D", {});
  EXPECT_EQ(task.url.rfind("http://127.0.0.1:9/ox/api/Task?filter=%7B%7D&ts=", 0), 0u) << task.url;
  // The configured base stays as constructed: the prefix belongs to one request.
  EXPECT_EQ(session.base_url(), "http://http://127.0.0.1:9/api");
}

TEST(RequestSession, ReinitialiseDropsParametersAndCookiesButKeepsKeys) {
  RequestSession session("127.0.0.1:3030");
  session.set_ak_sk("ak", "sk");
  session.set_params({{"access_token", Json("t")}});
  session.cookies().set("user_id", "u");
  session.reinitialise("10.0.0.1:1");
  // The mode returns to kOp although the keys are kept, so holding keys does not by itself make a
  // session hosted.
  EXPECT_EQ(session.mode(), Mode::kOp);
  EXPECT_TRUE(session.params().empty());
  EXPECT_TRUE(session.cookies().all().empty());
  EXPECT_EQ(session.ak(), "ak");
  EXPECT_EQ(session.base_url(), "http://10.0.0.1:1/api");
}

TEST(CookieJar, KeepsServerCookiesAndDropsExpiredOnes) {
  CookieJar jar;
  jar.set("user_id", "u1");
  jar.apply_set_cookie("oxm_session=abc; HttpOnly; Path=/; SameSite=Strict");
  jar.apply_set_cookie("quoted=\"v 1\"; Max-Age=60");
  // Cookies appear in the order they were first set, without their attributes and without the
  // quotes around a value.
  EXPECT_EQ(jar.header_value(), "user_id=u1; oxm_session=abc; quoted=v 1");
  // A known name gets its new value in place and keeps its position.
  jar.apply_set_cookie("oxm_session=abd");
  // Max-Age=0 removes the cookie, and a text without "=" in it, as on the next line, changes
  // nothing.
  jar.apply_set_cookie("quoted=; Max-Age=0");
  jar.apply_set_cookie("no pair here");
  EXPECT_EQ(jar.header_value(), "user_id=u1; oxm_session=abd");
}

}  // namespace
}  // namespace brontel::net

namespace brontel::net {
namespace {

TEST(Response, ReadsTheEnvelopeAndNamesTheUrlInErrors) {
  const Response ok(200, R"({"code": "ok", "data": {"items": [], "none": null}})", "http://h/api/Task?access_token=s");
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.short_text(), "<Response [200]>");
  // A null field gives the fallback just as an absent one does.
  EXPECT_EQ(ok.get_or({"data", "none"}, Json("fallback")), "fallback");
  EXPECT_EQ(ok.get_or({"data", "absent"}, Json(0)), 0);
  EXPECT_TRUE(ok.require({"data", "items"}).is_array());
  try {
    (void)ok.require({"data", "fields"});
    FAIL() << "no error for a missing field";
  } catch (const MissingField& error) {
    // The message joins the field path with dots and shows the access_token value as ***.
    EXPECT_EQ(std::string(error.what()),
              "the answer of http://h/api/Task?access_token=*** (HTTP 200) has no field data.fields");
  }
  // Success needs both halves: status 200 with another code fails, and so does code "ok" with
  // status 404.
  EXPECT_FALSE(Response(200, R"({"code": "Task.NotFound"})", "u").ok());
  EXPECT_FALSE(Response(404, R"({"code": "ok"})", "u").ok());
  // The constructor itself throws on a body that is not JSON, an empty one included, whatever the
  // status.
  EXPECT_THROW(Response(502, "<html>bad gateway</html>", "u"), ResponseNotJson);
  EXPECT_THROW(Response(200, "", "u"), ResponseNotJson);
}

// A response that is about to go hands its values over instead of copying
// them, with the same results as reading from one that stays.
TEST(Response, MovesValuesOutOfATemporaryAsItCopiesThem) {
  const std::string text = R"({"code": "ok", "data": {"items": [{"id": "a"}, 2.5], "none": null}})";
  // A named response stays usable, so reads from it must copy.
  const Response kept(200, text, "u");
  const Json expected_items = kept.require({"data", "items"});
  EXPECT_EQ(Response(200, text, "u").require({"data", "items"}), expected_items);
  EXPECT_EQ(Response(200, text, "u").get_or({"data", "items"}, Json(0)), expected_items);
  EXPECT_EQ(Response(200, text, "u").get_or({"data", "none"}, Json("fallback")), "fallback");
  EXPECT_EQ(Response(200, text, "u").get_or({"data", "absent"}, Json(0)), 0);
  EXPECT_THROW((void)Response(200, text, "u").require({"data", "fields"}), MissingField);
  Response moved(200, text, "u");
  // The cast is needed because a named variable would otherwise be read by copying. "moved" must
  // not be read after this.
  EXPECT_EQ(std::move(moved).require({"data"}), kept.require({"data"}));
  // Shows that the earlier reads took nothing out of "kept".
  EXPECT_EQ(kept.json(), parse_json(text));
}

TEST(AuthenticationCheck, EndsTheProgramOnlyForTheModesOwnCode) {
  RequestSession session("127.0.0.1:3030");
  // Both answers carry status 401, so the outcome depends on the code and the mode: each code is
  // fatal in one mode and passes in the other.
  const Response no_user(401, R"({"code": "AccessCode.No.User"})", "u");
  const Response no_key(401, R"({"code": "NotFoundAccessKey"})", "u");
  EXPECT_THROW(session.authentication_check(no_user), FatalError);
  EXPECT_NO_THROW(session.authentication_check(no_key));
  session.set_ak_sk("ak", "sk");
  EXPECT_THROW(session.authentication_check(no_key), FatalError);
  EXPECT_NO_THROW(session.authentication_check(no_user));
  // A server error with an unrelated code passes this check.
  EXPECT_NO_THROW(session.authentication_check(Response(500, R"({"code": "SystemError"})", "u")));
}

}  // namespace
}  // namespace brontel::net
