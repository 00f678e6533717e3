#include "core/json_listing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "catalog/index_triple.h"

namespace brontel {
namespace {

const JsonListing::PickedNames kPicked = {"name", "kind", "id"};

std::shared_ptr<const JsonListing> split(std::string text) {
  return JsonListing::split(std::move(text), {"data", "items"}, kPicked);
}

TEST(JsonListing, KeepsEachRecordAsItsTextAndParsesTheEnvelopeWithoutThem) {
  const auto listing = split(
      R"({"code": "ok", "data": {"total": 3, "items": [ {"id": "a1", "name": "users", "fields": [{"name": "x"}]},)"
      "\n"
      R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}} ,{"id": 7}], "after": true}, "msg": null})");
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ(listing->record_text(0), R"({"id": "a1", "name": "users", "fields": [{"name": "x"}]})");
  EXPECT_EQ(listing->record_text(2), R"({"id": 7})");
  EXPECT_EQ(listing->record(1), parse_json(R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}})"));
  EXPECT_EQ(listing->envelope(),
            parse_json(R"({"code": "ok", "data": {"total": 3, "items": [], "after": true}, "msg": null})"));
  // Only top-level fields are picked: "name" inside "fields" and the inner id are not.
  using Picked = JsonListing::Picked;
  EXPECT_EQ(listing->picked(0), (Picked{"users", std::nullopt, "a1"}));
  EXPECT_EQ(listing->picked(1), (Picked{"orders", "table", std::nullopt}));
  EXPECT_EQ(listing->picked(2), (Picked{std::nullopt, std::nullopt, "7"}));
}

TEST(JsonListing, PicksFieldsAsTheCatalogueWritesThem) {
  struct Case {
    const char* record;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"({"name": "caf\u00e9 \"q\" \\"})", "caf\xc3\xa9 \"q\" \\"},
      {R"({"name": null})", std::nullopt},
      {R"({"name": true})", "true"},
      {R"({"name": -12})", "-12"},
      {R"({"name": 18446744073709551615})", "18446744073709551615"},
      {R"({"name": 0.1})", "0.1"},
      {R"({"name": {"b": [1, "x"]}})", R"({"b": [1, "x"]})"},
      {R"({"name": []})", "[]"},
      {R"({"other": {"name": "deep"}})", std::nullopt},
      {R"({"name": "first", "name": "last"})", "last"},
  };
  for (const Case& c : cases) {
    const auto listing = split(std::string(R"({"data": {"items": [)") + c.record + "]}}");
    ASSERT_EQ(listing->size(), 1u) << c.record;
    EXPECT_EQ(listing->picked(0)[0], c.name) << c.record;
  }
}

TEST(JsonListing, WithoutAnArrayAtThePathTheWholeBodyIsTheEnvelope) {
  for (const char* body : {R"({"code": "NotFound", "message": "no"})", R"({"data": {"items": null}})",
                           R"({"data": [1, 2]})", R"([{"data": 1}])", R"("text")"}) {
    const auto listing = split(body);
    EXPECT_EQ(listing->size(), 0u) << body;
    EXPECT_EQ(listing->envelope(), parse_json(body)) << body;
  }
}

TEST(JsonListing, BadTextIsAnErrorWithItsPlace) {
  struct Case {
    const char* body;
    const char* place;
  };
  const Case cases[] = {
      {R"({"data": {"items": [{"id": 1}, {"id": }]}})", "char 38"},
      {R"({"data": {"items": [{"id": 1},]}})", "char 30"},
      {R"({"data": {"items": [{"id": 1} {"id": 2}]}})", "char 30"},
      {R"({"data": {"items": [{"id": 1})", "char 29"},
      {"{\"data\": {\"items\": [1]}} extra", "extra"},
      {R"({"data": {"items": ["\ud800"]}})", "char"},
      {"{\"data\": {\"items\": [\"\xff\"]}}", "char"},
      {R"({"code": "ok", "data": {"items": [], "total": 1,}})", "char"},
  };
  for (const Case& c : cases) {
    try {
      split(c.body);
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const JsonParseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.place), std::string::npos) << c.body << ": " << error.what();
    }
  }
}

TEST(JsonListing, ACatalogueRecordIsParsedOnceWhenFirstReadAndSharedByItsCopies) {
  const auto listing = split(R"({"data": {"items": [{"id": "t1", "rows": 3}]}})");
  const catalog::Record record(listing, 0);
  const catalog::Record copy = record;
  ASSERT_TRUE(copy.source_text().has_value());
  EXPECT_EQ(*copy.source_text(), R"({"id": "t1", "rows": 3})");
  EXPECT_EQ(copy->at("rows"), Json(3));
  EXPECT_EQ(record.get(), copy.get());
  EXPECT_FALSE(catalog::Record(std::make_shared<const Json>(1)).source_text().has_value());
  EXPECT_TRUE(catalog::Record() == nullptr);
}

}  // namespace
}  // namespace brontel
