#include <gtest/gtest.h>

#include "net/signing.h"

namespace brontel::net {
namespace {

// Expected signatures were computed with Python's hmac and base64 modules;
// the first is the well-known HMAC-SHA1 example de7c9b85...c9db4d9.
TEST(Sign, MatchesKnownHmacSha1Vectors) {
  EXPECT_EQ(sign("The quick brown fox jumps over the lazy dog", "key"), "3nybhbi3iqa8ino29wqQcBydtNk=");
  EXPECT_EQ(sign("", ""), "+9sdGxiqbAgyS31ktx+3Y3BpDh0=");
  EXPECT_EQ(sign("GET:accessKey=ak&nonce=n&signVersion=1.0&ts=1:", "secret"), "33FmEcsWOH73dx0NJRK93KIL8nY=");
  EXPECT_EQ(sign("POST:a=%22x%20y%22:{\"n\": \"\\u00e9\"}", "sk-\xc3\xa9"), "puYraQ4ZDXybS30tTNmVMjRy40o=");
}

TEST(StringToSign, AppliesTheSubstitutionsBeforeTheBodyOnly) {
  const struct {
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* body;
    const char* expected;
  } cases[] = {
      {{{"q", "it's"}}, "", "GET:q=it%22s:"},
      {{{"q", "a b"}}, "", "GET:q=a%20b:"},
      {{{"q", "a*b"}}, "", "GET:q=a%2Ab:"},
      {{{"q", "a~b"}}, "", "GET:q=a~b:"},
      {{{"b", "2"}, {"a", "1"}, {"B", "3"}}, "", "GET:B=3&a=1&b=2:"},
      {{}, "", "GET::"},
      // The body keeps its blanks, stars and apostrophes.
      {{{"q", "x"}}, "{\"a\": \"it's *\"}", "GET:q=x:{\"a\": \"it's *\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(string_to_sign("get", c.pairs, c.body), c.expected) << c.expected;
}

TEST(SignedParams, AppendsTheSigningParametersAndTheSignatureLast) {
  const QueryParams own{{"name", Json("it's a*b~c d")}, {"city", Json("Z\xc3\xbcrich")}, {"force", Json(true)}};
  const std::string body = "{\"name\": \"caf\\u00e9\"}";
  const QueryParams signed_query = signed_params(
      {"post", own, body, "ak-1", "sk-1", 1700000000000, "123e4567-e89b-42d3-a456-426614174000"});
  // The same request signed by the sandbox's Python implementation.
  EXPECT_EQ(encode_query(signed_query),
            "name=it%27s+a%2Ab~c+d&city=Z%C3%BCrich&force=True&ts=1700000000000"
            "&nonce=123e4567-e89b-42d3-a456-426614174000&signVersion=1.0&accessKey=ak-1"
            "&sign=tlb3SQg0orgvTSJvZdI3F6xdqwQ%3D");
}

}  // namespace
}  // namespace brontel::net
