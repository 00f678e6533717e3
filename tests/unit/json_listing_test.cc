/*
 * Splits JSON bodies whose records sit in an array at data.items and checks three views of the
 * result: the text of a record, the fields picked from it, and the envelope, which is the body
 * with that array emptied. The same bodies then go through JsonListing::Reader in pieces, and the
 * outcome must equal that of a whole split, errors included. To compare the two, a listing or its
 * error is flattened into one string. The last test hands a listing to catalog::Record and checks
 * when its JSON is parsed and who shares it.
 */
#include "core/json_listing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "catalog/index_triple.h"

namespace brontel {
namespace {

// The order here sets the order of the picked values: slot 0 holds "name", slot 1 "kind" and slot
// 2 "id", wherever the keys stand in a record.
const JsonListing::PickedNames kPicked = {"name", "kind", "id"};

std::shared_ptr<const JsonListing> split(std::string text) {
  return JsonListing::split(std::move(text), {"data", "items"}, kPicked);
}

// A listing as one text: its envelope, then each record's text and picked
// fields.
std::string describe(const JsonListing& listing) {
  std::string out = to_json_text(listing.envelope());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    out += "\n" + std::string(listing.record_text(i));
    for (const auto& field : listing.picked(i)) out += " | " + field.value_or("<none>");
  }
  return out;
}

TEST(JsonListing, KeepsEachRecordAsItsTextAndParsesTheEnvelopeWithoutThem) {
  // Blanks before a record, the newline after a comma and the blank before a comma are there on
  // purpose: a record's text must start at its opening brace and end at its closing one.
  const auto listing = split(
      R"({"code": "ok", "data": {"total": 3, "items": [ {"id": "a1", "name": "users", "fields": [{"name": "x"}]},)"
      "\n"
      R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}} ,{"id": 7}], "after": true}, "msg": null})");
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ(listing->record_text(0), R"({"id": "a1", "name": "users", "fields": [{"name": "x"}]})");
  EXPECT_EQ(listing->record_text(1), R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}})");
  EXPECT_EQ(listing->record_text(2), R"({"id": 7})");
  EXPECT_EQ(listing->record(1), parse_json(R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}})"));
  // The envelope keeps what follows the array ("after", "msg") as well as what precedes it; only
  // the array's contents are gone.
  EXPECT_EQ(listing->envelope(),
            parse_json(R"({"code": "ok", "data": {"total": 3, "items": [], "after": true}, "msg": null})"));
  // Only top-level fields are picked: "name" inside "fields" and the inner id
  // are not.
  using Picked = JsonListing::Picked;
  EXPECT_EQ(listing->picked(0), (Picked{"users", std::nullopt, "a1"}));
  EXPECT_EQ(listing->picked(1), (Picked{"orders", "table", std::nullopt}));
  // The number 7 is picked as the text "7", so numeric and string ids come out as the same type.
  EXPECT_EQ(listing->picked(2), (Picked{std::nullopt, std::nullopt, "7"}));
}

TEST(JsonListing, PicksFieldsAsTheCatalogueWritesThem) {
  struct Case {
    const char* record;
    std::optional<std::string> name;
  };
  // Strings come out unquoted with their escapes decoded, null counts as absent, and other values
  // come out as JSON text. The number 18446744073709551615 is the largest unsigned 64-bit value
  // and must keep its digits. With a repeated key the last value wins.
  const Case cases[] = {
      {R"({"name": "caf\u00e9 \"q\" \\"})", "caf\xc3\xa9 \"q\" \\"},
      {R"({"name": null})", std::nullopt},
      {R"({"name": true})", "true"},
      {R"({"name": false})", "false"},
      {R"({"rows": 5, "ok": false, "name": "after scalars not picked"})", "after scalars not picked"},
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
    // Fatal on purpose, since picked(0) below needs a record to exist.
    ASSERT_EQ(listing->size(), 1u) << c.record;
    EXPECT_EQ(listing->picked(0)[0], c.name) << c.record;
  }
}

TEST(JsonListing, WithoutAnArrayAtThePathTheWholeBodyIsTheEnvelope) {
  // The path breaks at a different point in these bodies: no "data" key, null in place of the
  // array, an array where an object is needed, and a top level that is an array or a string.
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
  // Places are offsets counted from 0. In the first body the second record starts at 31 and its
  // misplaced closing brace is at 38. The body that is cut off has 29 characters, so its error is
  // at 29, just past the end. Where only "char" is given, any offset will do.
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
      // Reached only when split returned normally. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const JsonParseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.place), std::string::npos) << c.body << ": " << error.what();
    }
  }
}

// What a reader makes of `body` given in pieces of `piece_size` bytes: the
// listing, or the error's text.
// The listing read piece by piece; its observer must have been told of
// every record, in order, as the listing holds it.
std::string read_in_pieces(const std::string& body, std::size_t piece_size,
                           std::optional<std::size_t> announced_size = std::nullopt) {
  struct Observed {
    std::size_t index;
    std::string text;
    JsonListing::Picked picked;
  };
  // The text is copied into a string because a string_view owns no bytes, and the comparison
  // happens only after finish().
  std::vector<Observed> observed;
  try {
    JsonListing::Reader reader({"data", "items"}, kPicked, announced_size,
                               [&](std::size_t index, std::string_view text, const JsonListing::Picked& picked) {
                                 observed.push_back({index, std::string(text), picked});
                               });
    // substr shortens the last piece to what is left. An empty body makes no write call at all, so
    // finish() alone has to report the error.
    for (std::size_t at = 0; at < body.size(); at += piece_size)
      reader.write(std::string_view(body).substr(at, piece_size));
    const auto listing = reader.finish();
    // A mismatch is returned as text instead of being asserted here. It cannot equal the expected
    // description, so the caller's comparison fails and shows the reason.
    if (observed.size() != listing->size()) return "observed " + std::to_string(observed.size()) + " records";
    for (std::size_t i = 0; i < observed.size(); ++i) {
      if (observed[i].index != i || observed[i].text != listing->record_text(i) ||
          observed[i].picked != listing->picked(i)) {
        return "record " + std::to_string(i) + " observed otherwise";
      }
    }
    return describe(*listing);
  } catch (const JsonParseError& error) {
    // The prefix is the same as in split_whole, so a body that fails must give the same message,
    // place included, both ways. Records observed before the error are not compared.
    return std::string("error: ") + error.what();
  }
}

std::string split_whole(const std::string& body) {
  try {
    return describe(*split(body));
  } catch (const JsonParseError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(JsonListing, ReadingABodyPieceByPieceGivesWhatSplittingItWholeGives) {
  const std::string long_key(5000, 'k');
  // The 5000-byte key pushes the array beyond the first piece of 4096 bytes, and the 10000-byte
  // string runs across three such pieces. Other bodies stop inside a record, after a comma, inside
  // a key or before any byte.
  const std::string bodies[] = {
      R"({"code": "ok", "data": {"total": 3, "items": [ {"id": "a1", "name": "users", "fields": [{"name": "x"}]},)"
      "\n"
      R"({"name": "orders", "kind": "table", "extra": {"id": "inner"}} ,{"id": 7}], "after": true}, "msg": null})",
      R"({"data": {"items": []}})",
      R"({"data": {"items": [1, -2.5e3, "t", null, [true]]}})",
      R"({"data": {"items": [{"name": {"b": 1}}, {"name": 0.1}]}})",
      "{\"data\": {\"items\": [{\"n\": 1.5}   , {\"id\": 2}\n  ,7  , \"x\" , [] ]}}",
      "{\"data\": {\"items\": [{\"id\": \"" + std::string(10000, 'v') + "\"}, {\"id\": 2}]}}",
      "{\"" + long_key + "\": [1, 2], \"data\": {\"items\": [{\"id\": 1}]}}",
      R"({"code": "NotFound", "message": "no"})",
      R"({"data": {"items": null}})",
      R"([{"data": 1}])",
      R"("text")",
      "",
      R"({"data": {"items": [{"id": 1}, {"id": }]}})",
      R"({"data": {"items": [{"id": 1},]}})",
      R"({"data": {"items": [{"id": 1} {"id": 2}]}})",
      R"({"data": {"items": [{"id": 1})",
      R"({"data": {"items": [{"id": 1},)",
      R"({"data": {"items": [)",
      R"({"data": {"items": [{"id": )",
      "{\"data\": {\"items\": [1]}} extra",
      R"({"data": {"items": ["\ud800"]}})",
      "{\"data\": {\"items\": [\"\xff\"]}}",
      R"({"code": "ok", "data": {"items": [], "total": 1,}})",
      R"({"code": "ok", "da)",
  };
  for (const std::string& body : bodies) {
    const std::string whole = split_whole(body);
    // Pieces of one byte put a boundary at every position, also inside escapes, numbers and the
    // path's keys, while 4096 takes the short bodies in a single write.
    for (const std::size_t piece_size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
      EXPECT_EQ(read_in_pieces(body, piece_size, body.size()), whole)
          << body.substr(0, 80) << " in pieces of " << piece_size;
    }
  }
}

// Room for the records is guessed from the first ones and the announced
// size; a guess too small or too large, or none, changes nothing read.
TEST(JsonListing, TheAnnouncedSizeChangesNothingReadWhateverItSays) {
  std::string items;
  for (int i = 0; i < 300; ++i) {
    // Short records first, then long ones: the first records mislead the guess.
    const std::string filler(i < 100 ? 0 : 400, 'x');
    // Record 0 takes 21 bytes and record 299 takes 423, so an estimate drawn from the early
    // records falls far short of the later ones.
    items += (i == 0 ? "" : ",") + std::string(R"({"id": "r)") + std::to_string(i) + R"(", "f": ")" + filler + "\"}";
  }
  const std::string body = R"({"code": "ok", "data": {"items": [)" + items + R"(]}})";
  const std::string whole = split_whole(body);
  // Without this check, a body that fails to parse would pass the loop below, because two equal
  // error texts also compare as equal.
  ASSERT_EQ(whole.rfind("error", 0), std::string::npos) << whole;
  // In order: no announcement, the true size, a tenth of it, ten times it, and zero.
  for (const std::optional<std::size_t> announced :
       {std::optional<std::size_t>(), std::optional<std::size_t>(body.size()), std::optional<std::size_t>(body.size() / 10),
        std::optional<std::size_t>(body.size() * 10), std::optional<std::size_t>(0)}) {
    for (const std::size_t piece_size : {std::size_t{3}, std::size_t{4096}}) {
      // In the failure message a missing announcement prints as the largest size_t, which is what
      // -1 converts to.
      EXPECT_EQ(read_in_pieces(body, piece_size, announced), whole)
          << "announced " << announced.value_or(-1) << ", pieces of " << piece_size;
    }
  }
}

TEST(JsonListing, ACatalogueRecordIsParsedOnceWhenFirstReadAndSharedByItsCopies) {
  const auto listing = split(R"({"data": {"items": [{"id": "t1", "rows": 3}]}})");
  const catalog::Record record(listing, 0);
  // The copy is taken before anything is parsed, so the equal addresses below show that the parsed
  // value is shared between the two and not made once for each.
  const catalog::Record copy = record;
  ASSERT_TRUE(copy.source_text().has_value());
  EXPECT_EQ(*copy.source_text(), R"({"id": "t1", "rows": 3})");
  EXPECT_EQ(copy->at("rows"), Json(3));
  EXPECT_EQ(record.get(), copy.get());
  // A record built from a ready Json value has no listing behind it and so no source text.
  EXPECT_FALSE(catalog::Record(std::make_shared<const Json>(1)).source_text().has_value());
  EXPECT_TRUE(catalog::Record() == nullptr);
}

}  // namespace
}  // namespace brontel
