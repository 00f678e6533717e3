/*
 * Holds JsonQuickCheck against Boost's reading of the same text. The quick check either finishes a
 * value (kDone), leaves it to Boost (kOther) or needs more bytes (kIncomplete). When it finishes,
 * the events it put on a JsonTapeWriter must replay exactly as those from read_json, and its
 * picked fields must match those taken from the parsed value. Fixed tables cover the borders
 * between the outcomes; random values, their beginnings and damaged copies look for disagreement
 * elsewhere. The last test checks that an unfinished check leaves a tape as it was.
 */
#include "core/json_quick_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json_listing.h"
#include "core/json_tape.h"

namespace brontel {
namespace {

using Outcome = JsonQuickCheck::Outcome;
// An empty name marks an unused slot and matches nothing, not even a member whose key is the empty
// string; a case in PicksAsTheListingDoes holds it to that.
const JsonQuickCheck::Names kNames = {"name", "", "id"};

// A tape's events, one line each.
class EventLog {
 public:
  std::string log;
  void end_value() { log += "end value\n"; }
  void end_object(std::size_t members) { log += "} " + std::to_string(members) + "\n"; }
  void end_array(std::size_t items) { log += "] " + std::to_string(items) + "\n"; }
  void key(std::string_view text) { log += "key " + std::string(text) + "\n"; }
  void text(std::string_view text) { log += "text " + std::string(text) + "\n"; }
  // Signed and unsigned integers get different words, so two readings that agree on the digits but
  // not on the type still give different logs.
  void integer(std::int64_t value) { log += "int " + std::to_string(value) + "\n"; }
  void unsigned_integer(std::uint64_t value) { log += "uint " + std::to_string(value) + "\n"; }
  void number(double value) { log += "number " + std::to_string(value) + "\n"; }
  void boolean(bool value) { log += value ? "true\n" : "false\n"; }
  void null() { log += "null\n"; }
};

std::string events_of(const JsonTape& tape) {
  EventLog log;
  tape.replay(log);
  return log.log;
}

// What Boost's reading hands over for `text`.
std::string boost_events(std::string_view text) {
  JsonTapeWriter writer;
  read_json(text, writer);
  // quick() closes its value the same way; without this call the two logs would differ in their
  // last line.
  writer.end_value();
  return events_of(writer.tape());
}

struct Checked {
  JsonQuickCheck::Result result;
  JsonQuickCheck::Picked picked;
  std::string events;  // of a value checked done
};

Checked quick(std::string_view text) {
  Checked checked;
  JsonTapeWriter writer;
  checked.result = JsonQuickCheck::check(text, 0, kNames, checked.picked, &writer);
  writer.end_value();
  // For other outcomes events stays empty, so a caller must look at the outcome before comparing
  // it.
  if (checked.result.outcome == Outcome::kDone) checked.events = events_of(writer.tape());
  return checked;
}

// The fields a listing picks from a record that Boost reads (of unique
// keys), and whether one of them holds an object or an array, which the
// listing then picks from the parsed record.
std::pair<JsonQuickCheck::Picked, bool> boost_picked(std::string_view text) {
  JsonQuickCheck::Picked picked;
  bool container = false;
  const Json value = parse_json(text);
  // Only objects have fields to pick; an array or a scalar leaves all slots empty.
  if (!value.is_object()) return {picked, container};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const Json* field = kNames[i].empty() ? nullptr : value.get_object().if_contains(kNames[i]);
    // A null field counts as absent. This is why keys must be unique here: the parsed object holds
    // one value per key, so in {"name": "kept", "name": null} the earlier value is lost, while the
    // quick check still picks "kept".
    if (field == nullptr || field->is_null()) continue;
    container = container || field->is_object() || field->is_array();
    picked[i] = field->is_string() ? std::string(field->get_string()) : to_json_text(*field);
  }
  return {picked, container};
}

// What the quick check picked, as the listing completes it.
void expect_picked_as_boost(const Checked& checked, std::string_view text) {
  const auto [picked, container] = boost_picked(text);
  // With a container among the picked fields only the flag is compared, because the quick check
  // leaves the text of that field to the listing.
  EXPECT_EQ(checked.result.picked_container, container) << text;
  if (!container) {
    EXPECT_EQ(checked.picked, picked) << text;
  }
}

TEST(JsonQuickCheck, TakesTheCommonKindAndLeavesTheRestToBoost) {
  struct Case {
    std::string text;
    Outcome outcome;
  };
  // Exactly 32 nested arrays are still accepted; the case that wraps them in one more makes 33 and
  // goes to Boost.
  const std::string deepest = std::string(32, '[') + std::string(32, ']');
  // Integers of 18 digits are taken and one of 19 is left to Boost, although it would fit 64 bits.
  // A number at the top level needs a following byte to be complete: "7" is incomplete, since more
  // digits could come, while the 18 digits with a blank after them are done. Wrong JSON is kOther
  // and not an error of its own, so that Boost words the message.
  const std::vector<Case> cases = {
      {R"({"name": "t1", "id": 7, "v": [true, false, null, -12, 0], "o": {"k": "x"}, "e": {}, "a": []})",
       Outcome::kDone},
      {" \n\t{\"id\":\"a\"} ", Outcome::kDone},
      {R"("text")", Outcome::kDone},
      {"123456789012345678 ", Outcome::kDone},
      {deepest, Outcome::kDone},
      {"[" + deepest + "]", Outcome::kOther},  // deeper than the quick kind
      {R"({"n": 1.5})", Outcome::kOther},
      {R"({"n": 1e3})", Outcome::kOther},
      {R"({"n": -0})", Outcome::kOther},
      {R"({"n": 1234567890123456789})", Outcome::kOther},
      {R"({"n": "caf\u00e9"})", Outcome::kOther},
      {"{\"n\": \"caf\xc3\xa9\"}", Outcome::kOther},
      {"{\"n\": \"a\tb\"}", Outcome::kOther},
      // Wrong JSON, for Boost to say so.
      {R"({"n": 01})", Outcome::kOther},
      {R"({"n": -})", Outcome::kOther},
      {R"([1,])", Outcome::kOther},
      {R"({"n" 1})", Outcome::kOther},
      {R"({"n": 1,})", Outcome::kOther},
      {R"({n: 1})", Outcome::kOther},
      {R"({"n": tru})", Outcome::kOther},
      {R"({"n": nul1})", Outcome::kOther},
      {R"({"n": 1])", Outcome::kOther},
      {R"([1}")", Outcome::kOther},
      {"12x", Outcome::kOther},
      // Still arriving.
      {"", Outcome::kIncomplete},
      {R"({"n": tr)", Outcome::kIncomplete},
      {R"({"n": "abc)", Outcome::kIncomplete},
      {R"({"n": 12)", Outcome::kIncomplete},
      {R"({"n": [1, )", Outcome::kIncomplete},
      {"7", Outcome::kIncomplete},
  };
  for (const Case& c : cases) {
    const Checked checked = quick(c.text);
    EXPECT_EQ(checked.result.outcome, c.outcome) << c.text;
    if (checked.result.outcome != Outcome::kDone) continue;
    // The end lies just past the value and leaves out trailing blanks. The second case has 14
    // bytes, its closing brace is at offset 12, and the end is 13.
    const std::size_t end = c.text.find_last_not_of(" \n\t") + 1;
    EXPECT_EQ(checked.result.end, end) << c.text;
    EXPECT_EQ(checked.events, boost_events(c.text)) << c.text;
    expect_picked_as_boost(checked, c.text);
  }
}

TEST(JsonQuickCheck, PicksAsTheListingDoes) {
  struct Case {
    const char* record;
    JsonQuickCheck::Picked picked;
    bool picked_container;
  };
  // A later value replaces an earlier one, but a later null does not clear it. Objects and arrays
  // leave their slots empty and only set the flag. Keys of inner objects and plain strings in an
  // array are not picked.
  const Case cases[] = {
      {R"({"name": "users", "id": 3, "other": "x"})", {"users", std::nullopt, "3"}, false},
      {R"({"name": true, "id": false})", {"true", std::nullopt, "false"}, false},
      {R"({"name": "first", "name": "last", "id": null})", {"last", std::nullopt, std::nullopt}, false},
      {R"({"name": "kept", "name": null})", {"kept", std::nullopt, std::nullopt}, false},
      {R"({"inner": {"name": "deep", "id": 1}, "": "empty key"})", {}, false},
      {R"({"name": {"a": 1}, "id": [2]})", {}, true},
      {R"(["name", "id"])", {}, false},
  };
  for (const Case& c : cases) {
    const Checked checked = quick(c.record);
    ASSERT_EQ(checked.result.outcome, Outcome::kDone) << c.record;
    EXPECT_EQ(checked.picked, c.picked) << c.record;
    EXPECT_EQ(checked.result.picked_container, c.picked_container) << c.record;
  }
}

// Random values, mostly of the quick kind, some with a part that is not.
class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : random_(seed) {}

  // The text of a value, and whether all of it is of the quick kind.
  std::pair<std::string, bool> value(int depth = 0) {
    // Reset once per top-level value. The recursion goes through write(), which only ever clears
    // the flag, so one unsuitable part at any depth marks the whole text.
    quick_ = true;
    std::string text = write(depth);
    return {text, quick_};
  }

 private:
  // Gives 0 to n - 1, both included, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string blanks() {
    static const char* const kBlanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    return kBlanks[below(7)];
  }

  std::string text() {
    static const char* const kTexts[] = {"", "a", "name", "table_00001", "with space", "x\\\"y", "caf\xc3\xa9",
                                         "0123456789abcdef0123456789", "~!@#$%^&*()"};
    const std::string chosen = kTexts[below(9)];
    // Escapes and bytes beyond ASCII are valid JSON but outside the quick kind. A new entry in
    // kTexts with some other trait of that sort needs a test here too, or the expected outcome
    // will be wrong.
    if (chosen.find('\\') != std::string::npos || chosen.find('\xc3') != std::string::npos) quick_ = false;
    return "\"" + chosen + "\"";
  }

  std::string scalar() {
    switch (below(9)) {
      case 0:
        return "true";
      case 1:
        return "false";
      case 2:
        return "null";
      case 3:
        // Ranges from -500 to 499. Zero is written as "0" and never as "-0", which the quick check
        // would refuse.
        return std::to_string(below(1000) - 500);
      case 4:
        return "999999999999999999";
      case 5:
        quick_ = false;
        return below(2) ? "2.5" : "-1e-3";
      case 6:
        quick_ = false;
        return "18446744073709551615";
      default:
        return text();
    }
  }

  std::string write(int depth) {
    // Containers occur at depths 0 to 4 only, so at most five are nested, far from the limit of 32
    // levels.
    if (depth > 4 || below(3) == 0) return scalar();
    const bool object = below(2) == 0;
    std::string out = object ? "{" : "[";
    // At most four members, so i stays within kKeys and an object never repeats a key, as
    // boost_picked requires.
    const int count = below(5);
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ",";
      out += blanks();
      if (object) {
        static const char* const kKeys[] = {"name", "id", "meta_type", "fields", "k"};
        out += "\"" + std::string(kKeys[i]) + "\"" + blanks() + ":" + blanks();
      }
      out += write(depth + 1) + blanks();
    }
    return out + (object ? "}" : "]");
  }

  std::mt19937 random_;
  bool quick_ = true;
};

TEST(JsonQuickCheck, AgreesWithBoostOnRandomValuesTheirBeginningsAndDamagedCopies) {
  RandomValues values(20270103);
  std::mt19937 random(7);
  const std::string damage = "{}[]\":,-0e. \\x";
  int quick_ones = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto [text, of_quick_kind] = values.value();
    const Checked checked = quick(text);
    // A top-level number is not over until something follows it.
    const bool open_number = text.find_first_of("{[\"tfn") != 0;
    // Such a text is valid JSON, so either of the other two outcomes is acceptable; only claiming
    // to have finished it would be wrong.
    if (!of_quick_kind) {
      EXPECT_NE(checked.result.outcome, Outcome::kDone) << text;
      continue;
    }
    ++quick_ones;
    ASSERT_EQ(checked.result.outcome, open_number ? Outcome::kIncomplete : Outcome::kDone) << text;
    if (open_number) continue;
    // write() puts no blanks after the outermost value, so the end is the full length.
    EXPECT_EQ(checked.result.end, text.size()) << text;
    EXPECT_EQ(checked.events, boost_events(text)) << text;
    expect_picked_as_boost(checked, text);
    // Every proper beginning, the empty one included, could still grow into the full value, so it
    // must not be refused.
    for (std::size_t size = 0; size < text.size(); ++size) {
      EXPECT_EQ(quick(text.substr(0, size)).result.outcome, Outcome::kIncomplete) << text.substr(0, size);
    }
    // One byte changed: whatever the quick check takes, Boost takes too.
    std::string damaged = text;
    damaged[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random)] =
        damage[std::uniform_int_distribution<std::size_t>(0, damage.size() - 1)(random)];
    const Checked after = quick(damaged);
    if (after.result.outcome != Outcome::kDone) continue;
    // A changed byte can close the value early: [1,2] may turn into [1]2]. Boost is therefore
    // given just the part the quick check claims, here [1], without what follows.
    const std::string taken = damaged.substr(0, after.result.end);
    EXPECT_NO_THROW(parse_json(taken)) << damaged;
    EXPECT_EQ(after.events, boost_events(taken)) << damaged;
  }
  // Guards against a generator that rarely makes quick values, with which the loop would pass
  // while checking next to nothing.
  EXPECT_GT(quick_ones, 1000);
}

TEST(JsonQuickCheck, AFailedCheckTakesItsEventsOffTheTape) {
  JsonTapeWriter writer;
  // The tape already holds a finished value, so the test can tell removing the failed check's own
  // events from emptying the whole tape.
  read_json(R"({"kept": 1})", writer);
  writer.end_value();
  const std::string before = events_of(writer.tape());
  // Both texts fail only after several events were written: the first is refused at 1.5, the
  // second ends where a value should start.
  for (const char* text : {R"({"a": [1, 2, "x"], "b": 1.5})", R"({"a": [1, 2, "x"], "b": )"}) {
    JsonQuickCheck::Picked picked;
    EXPECT_NE(JsonQuickCheck::check(text, 0, kNames, picked, &writer).outcome, Outcome::kDone) << text;
    EXPECT_EQ(events_of(writer.tape()), before) << text;
  }
}

}  // namespace
}  // namespace brontel
