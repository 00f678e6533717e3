/*
 * Replays recorded tapes into Json values and compares them with what parse_json gives for the
 * same text, and checks how TextIds numbers texts. Events reach a JsonTapeWriter from read_json,
 * from calls made by hand or from a listing reader, and end_value closes each top-level value. On
 * replay, JsonBuilder puts the events back together on a stack, where a closing event takes its
 * members or items off the top. The TextIds tests share nothing with the tape and each start with
 * an empty table.
 */
#include "core/json_tape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_listing.h"
#include "core/text_ids.h"

namespace brontel {
namespace {

// Builds Json values back from a tape's events.
class JsonBuilder {
 public:
  std::vector<Json> values;

  // A complete value leaves exactly one entry on the stack. With any other count the fatal
  // assertion returns before anything is moved, so `values` stays short and the caller's
  // comparison fails too.
  void end_value() {
    ASSERT_EQ(stack_.size(), 1u);
    values.push_back(std::move(stack_.back()));
    stack_.clear();
  }
  void end_object(std::size_t members) {
    JsonObject object;
    // Keys and values lie on the stack in turn, so the object owns the top 2 * members entries:
    // with 5 entries and 2 members, first is 1 and the keys are at 1 and 3.
    const std::size_t first = stack_.size() - 2 * members;
    // Assigning through operator[] lets a repeated key overwrite its earlier value, so {"a": 1,
    // "a": 2} ends as {"a": 2}.
    for (std::size_t at = first; at < stack_.size(); at += 2) object[stack_[at].as_string()] = stack_[at + 1];
    stack_.resize(first);
    stack_.emplace_back(std::move(object));
  }
  void end_array(std::size_t items) {
    // The items already lie in document order and are copied out before the resize below destroys
    // them. With no items the range is empty and an empty array is pushed.
    JsonArray array(stack_.end() - static_cast<std::ptrdiff_t>(items), stack_.end());
    stack_.resize(stack_.size() - items);
    stack_.emplace_back(std::move(array));
  }
  // A key is pushed like any other text; only its place in the pair tells end_object what it is.
  // The parameter hides the method of the same name, hence `this->`.
  void key(std::string_view text) { this->text(text); }
  void text(std::string_view text) { stack_.emplace_back(boost::json::string_view(text.data(), text.size())); }
  void integer(std::int64_t value) { stack_.emplace_back(value); }
  void unsigned_integer(std::uint64_t value) { stack_.emplace_back(value); }
  void number(double value) { stack_.emplace_back(value); }
  void boolean(bool value) { stack_.emplace_back(value); }
  void null() { stack_.emplace_back(nullptr); }

 private:
  std::vector<Json> stack_;
};

// Records the value of `text` as one value of the tape.
void record(JsonTapeWriter& writer, std::string_view text) {
  read_json(text, writer);
  // Marks the end of this value; the builder hands over a finished value only on the matching
  // event.
  writer.end_value();
}

std::vector<Json> replayed(const JsonTape& tape) {
  JsonBuilder builder;
  tape.replay(builder);
  return builder.values;
}

TEST(JsonTape, ReplaysEachValueAsParseJsonReadsIt) {
  const std::vector<std::string> texts = {
      R"({"id": "a1", "name": "caf\u00e9 \"q\" \\ 表", "n": [1, -2, 18446744073709551615, 0.1, 1e-07, 1e400]})",
      R"([true, false, null, {}, [], {"nested": {"deep": [{"x": "😀"}]}}])",
      R"("just a text")",
      "-9223372036854775808",
      // Boost alone reads this one a neighbouring double off; parse_json does not.
      "2.2250738585072011e-308",
      R"({"a": 1, "a": 2})",
  };
  JsonTapeWriter writer;
  for (const std::string& text : texts) record(writer, text);
  // Counts top-level values, not events: the six texts give 6, however deeply they nest.
  EXPECT_EQ(writer.tape().values(), texts.size());
  const std::vector<Json> values = replayed(writer.tape());
  ASSERT_EQ(values.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(values[i], parse_json(texts[i])) << texts[i];
}

TEST(JsonTape, KeepsTextsOfEveryLengthWhole) {
  // Short texts are copied in pieces of 1 to 16 bytes: every length up to
  // past the longest such copy, each text's bytes unlike its neighbours'.
  JsonTapeWriter writer;
  std::vector<Json> expected;
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string text(length, ' ');
    // The first letter moves on with the length: length 3 gives "def", length 4 gives "efgh".
    // Bytes taken from a neighbouring text therefore show up.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (length + i) % 26);
    writer.key(text);
    writer.string(text + "!");
    writer.end_object(1);
    writer.end_value();
    expected.push_back(JsonObject{{text, text + "!"}});
  }
  EXPECT_EQ(replayed(writer.tape()), expected);
}

TEST(JsonTape, DropsAValueFromItsFirstEventAndHandsOverWhatItHolds) {
  JsonTapeWriter writer;
  record(writer, R"({"kept": 1})");
  // The events of a value that is not wanted, then of one that is.
  writer.key("dropped");
  writer.string("a long text that takes room on the tape");
  writer.end_object(1);
  // Forgets only the value still open; the finished {"kept": 1} stays, and "second" becomes the
  // next value.
  writer.drop_value();
  writer.string("second");
  writer.end_value();
  // Hands the tape over and leaves the writer empty but usable: "[3]" goes to a new tape and must
  // not appear in `first`.
  const JsonTape first = writer.take();
  EXPECT_TRUE(writer.tape().empty());
  EXPECT_EQ(writer.tape().bytes(), 0u);
  record(writer, "[3]");
  EXPECT_EQ(replayed(first), (std::vector<Json>{parse_json(R"({"kept": 1})"), Json("second")}));
  EXPECT_EQ(replayed(writer.tape()), std::vector<Json>{parse_json("[3]")});
}

TEST(JsonTape, RecordsAListingsRecordsWhileTheyAreCheckedWhateverThePieces) {
  const std::string body =
      R"({"data": {"items": [{"name": "t1", "kind": "table", "v": [1.5, "x\u00e9"]}, {"name": "skip"},)"
      R"( {"name": "t3", "id": 3, "o": {"k": null}}]}})";
  // Pieces of 1 byte cut inside every key, number and escape; the last size passes the whole body
  // in one write.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, body.size()}) {
    JsonTapeWriter writer;
    JsonListing::RecordObserver observer([&](std::size_t, std::string_view, const JsonListing::Picked& picked) {
      // `picked` follows the order of the names given to the reader, so index 0 is the name. The
      // dropped record leaves the tape, yet the listing still counts it as record 1.
      if (picked[0] == "skip") return writer.drop_value();
      writer.end_value();
    }, &writer);
    JsonListing::Reader reader({"data", "items"}, {"name", "kind", "id"}, std::nullopt, observer);
    for (std::size_t at = 0; at < body.size(); at += piece) reader.write(std::string_view(body).substr(at, piece));
    const auto listing = reader.finish();
    ASSERT_EQ(listing->size(), 3u);
    EXPECT_EQ(replayed(writer.tape()), (std::vector<Json>{listing->record(0), listing->record(2)})) << piece;
  }
}

TEST(TextIds, NumbersShortTextsInTheOrderTheyFirstCome) {
  TextIds ids;
  struct Step {
    std::string text;
    bool numbered;
    std::uint32_t number;
    bool is_new;
  };
  const std::string longest(TextIds::kLongestText, 'x');
  // A text one byte too long gets no number and uses none up: the empty text after it gets 3,
  // straight after 2. "nam" is a text of its own, not a match for "name".
  const Step steps[] = {
      {"name", true, 0, true},      {"kind", true, 1, true},   {"name", true, 0, false},
      {longest, true, 2, true},     {longest + "y", false, 0, false},
      {"", true, 3, true},          {"kind", true, 1, false},  {"nam", true, 4, true},
  };
  for (const Step& step : steps) {
    const TextIds::Id id = ids.find_or_add(step.text);
    ASSERT_EQ(static_cast<bool>(id), step.numbered) << step.text;
    if (!id) continue;
    EXPECT_EQ(id.number(), step.number) << step.text;
    EXPECT_EQ(id.is_new(), step.is_new) << step.text;
  }
}

TEST(TextIds, StopsNumberingWhenFullButKeepsTheNumbersItGave) {
  TextIds ids;
  for (std::uint32_t i = 0; i < TextIds::kMostTexts; ++i) ASSERT_TRUE(ids.find_or_add("t" + std::to_string(i)));
  EXPECT_FALSE(ids.find_or_add("one more"));
  // A full table still answers for the texts it holds.
  const TextIds::Id first = ids.find_or_add("t0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.number(), 0u);
  EXPECT_FALSE(first.is_new());
}

TEST(TextIds, APositionWhoseTextsKeepComingNewStopsFillingTheTable) {
  TextIds ids;
  // Position 0 holds a key, position 1 a new id in every record.
  for (int record = 0; record < 200; ++record) {
    const TextIds::Id key = ids.find_or_add_at(0, "id");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.number(), 0u);
    const TextIds::Id unique = ids.find_or_add_at(1, "v" + std::to_string(record));
    // Every "v" text is different, so one that gets a number must be new; getting none is allowed
    // as well.
    if (unique) {
      EXPECT_TRUE(unique.is_new());
    }
  }
  // Far fewer than 200 texts were numbered; a numbered text that comes
  // there is left without a number rather than given a second one.
  const TextIds::Id known = ids.find_or_add_at(1, "id");
  if (known) {
    EXPECT_EQ(known.number(), 0u);
  }
  const TextIds::Id later = ids.find_or_add("status");
  ASSERT_TRUE(later);
  // Numbers are given in order, so a new text's number is the count of texts numbered before it.
  // Below 50 means at most 49: "id" and no more than 48 of the 200 "v" texts.
  EXPECT_LT(later.number(), 50u);
}

}  // namespace
}  // namespace brontel
