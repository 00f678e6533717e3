/*
 * Checks the writing and reading of JSON text against outside references: Python's json.dumps and
 * repr, run through python_results, and std::from_chars. A Python check passes all its inputs in
 * one batch and compares the results by index, so inputs and expected texts must keep the same
 * order. The doubles from awkward_doubles serve both the writing test and the test that reads them
 * back bit for bit. The stream parser is held to parse_json's results however the text is cut, and
 * its arena documents are used after the parser is gone and from several threads.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <limits>
#include <random>
#include <system_error>

#include "python_reference.h"

namespace brontel {
namespace {

using testing::python_results;

TEST(JsonText, MatchesJsonDumpsOnAwkwardValues) {
  for (const char* indent : {"None", "0", "2", "4"}) {
    const auto expected = python_results(
        std::string("def f(b): return json.dumps(json.loads(b), indent=") + indent + ")", testing::kAwkwardJson);
    // A width of -1 asks for the one-line form. It can't share 0 with the indented forms, because
    // json.dumps with indent=0 still breaks lines, only without leading spaces.
    const int width = std::string_view(indent) == "None" ? -1 : std::stoi(indent);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(to_json_text(parse_json(testing::kAwkwardJson[i]), width), expected[i])
          << "indent " << indent << ", document: " << testing::kAwkwardJson[i];
    }
  }
}

TEST(JsonText, IndentedFormPutsEachItemOnItsOwnLine) {
  // Empty containers stay closed on one line, even when nested, as `{}` and `[]` do here.
  EXPECT_EQ(to_json_text(parse_json(R"({"a": [1, {}], "b": {"c": []}})"), 2),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": []\n  }\n}");
}

TEST(JsonText, EscapesEveryCharacterAsJsonDumps) {
  const auto texts = testing::code_point_sweep();
  // decode() without arguments is strict, so a text in the sweep that is not valid UTF-8 would
  // raise in Python instead of giving an expected text.
  const auto expected = python_results("def f(b): return json.dumps(b.decode())", texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(to_json_text(Json(texts[i])), expected[i]) << "text " << i;
  }
}

// Plain text is copied sixteen bytes at a time: a character to escape at
// every place of a block, and across the block's end, is still found.
TEST(JsonText, EscapesACharacterAtAnyPlaceInALongText) {
  std::vector<std::string> texts;
  for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80"}) {
    // Place 40 puts the character after the last 'a'. At place 15 the two bytes of "\xc3\xa9" are
    // bytes 15 and 16, one on each side of the first block's end.
    for (std::size_t place = 0; place <= 40; ++place) {
      std::string text(40, 'a');
      text.insert(place, special);
      texts.push_back(text);
    }
  }
  // Four whole blocks with nothing to escape and no rest after them.
  texts.push_back(std::string(64, 'z'));
  const auto expected = python_results("def f(b): return json.dumps(b.decode())", texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(to_json_text(Json(texts[i])), expected[i]) << "text " << i;
  }
}

TEST(JsonText, WritesMalformedUtf8AsReplacementCharacters) {
  const auto expected =
      python_results("def f(b): return json.dumps(b.decode('utf-8', 'replace'))", testing::kMalformedUtf8);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(to_json_text(Json(testing::kMalformedUtf8[i])), expected[i]) << testing::to_hex(testing::kMalformedUtf8[i]);
  }
}

// Bit patterns of doubles: the edges of Python's notation switch, powers of
// ten, subnormals, extremes, then random bits and random short decimals.
std::vector<double> awkward_doubles() {
  // Python's repr changes to an exponent at 1e16 and below 0.0001, so values stand on both sides:
  // 9999999999999998.0 keeps its digits while 1e16 becomes 1e+16, and 0.0001 stays while the
  // double just below it becomes 9.999999999999999e-05.
  std::vector<double> values = {0.0, -0.0, 0.1, 0.2, 0.3, 1e-07, 1e16, 1e+16 - 2, 9999999999999998.0, 1e15,
                                123456789012345.0, 0.0001, 0.00009999999999999999, 1e-05, 1.5e300, 5e-324,
                                2.2250738585072014e-308, 2.225073858507201e-308, 1.7976931348623157e308,
                                1.0, -1.0, 2.5, 1e22, 1e23, 4.35, 0.30000000000000004,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int exponent = -30; exponent <= 30; ++exponent) values.push_back(std::pow(10.0, exponent));
  // The seed is fixed and the standard defines this generator's sequence, so a failing value comes
  // back on the next run.
  std::mt19937_64 random(20240229);
  for (int i = 0; i < 4000; ++i) {
    // Any 64 bits form a double, so NaN and infinity can turn up here too; a caller that can't
    // take them has to filter.
    values.push_back(std::bit_cast<double>(random()));
    const auto digits = static_cast<double>(random() % 100000000);
    // Up to eight digits with the point moved by 0 to 29 places: 12345678 with 3 places gives
    // 12345.678.
    values.push_back(digits / std::pow(10.0, static_cast<double>(random() % 30)));
  }
  return values;
}

// The doubles travel to Python as raw bytes, since passing them as decimal text would depend on
// the very conversion under test.
std::vector<std::string> as_little_endian_bytes(const std::vector<double>& values) {
  std::vector<std::string> bytes;
  for (double value : values) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::string item;
    // Takes the low byte first whatever the host's byte order, to match '<d' in struct.unpack. For
    // 1.0, bits 0x3FF0000000000000, this gives six zero bytes, then F0 and 3F.
    for (int i = 0; i < 8; ++i, bits >>= 8) item += static_cast<char>(bits & 0xFF);
    bytes.push_back(item);
  }
  return bytes;
}

TEST(PythonFloatRepr, MatchesReprAndJsonDumps) {
  const auto values = awkward_doubles();
  const auto inputs = as_little_endian_bytes(values);
  // repr and json.dumps agree on finite values but not on the others: repr writes nan and inf,
  // json.dumps NaN and Infinity. Each writer therefore needs its own reference.
  const auto repr = python_results("def f(b): return repr(struct.unpack('<d', b)[0])", inputs);
  const auto dumps = python_results("def f(b): return json.dumps(struct.unpack('<d', b)[0])", inputs);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(python_float_repr(values[i]), repr[i]) << "bits " << testing::to_hex(inputs[i]);
    ASSERT_EQ(to_json_text(Json(values[i])), dumps[i]) << "bits " << testing::to_hex(inputs[i]);
  }
}

TEST(ParseJson, ReadsEveryFloatBackExactly) {
  for (double value : awkward_doubles()) {
    // JSON has no text for NaN or infinity, so there is nothing to read back.
    if (!std::isfinite(value)) continue;
    const std::string text = python_float_repr(value);
    const Json parsed = parse_json(text);
    const double back = parsed.is_double() ? parsed.get_double() : parsed.to_number<double>();
    // Compares bits rather than values, because == would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

// Texts as any server may write them, not only in shortest form: on both
// sides of the bounds within which the parser's own reading is exact, and
// beyond them, every number reads as the nearest double.
TEST(ParseJson, ReadsNumberTextsOfAnyFormAsTheNearestDouble) {
  // 9007199254740993.0 is 2^53 + 1, halfway between two doubles; the tie goes to the even one,
  // 9007199254740992.
  const std::vector<std::string> texts = {
      "0.1", "-0.0", "1.50", "0.001234", "123456789012345.0", "1234567890123456.0", "9007199254740993.0",
      "0.000000000000000000000123456789012345", "1.23456789012345e22", "1e22", "1E+22", "1e23", "4.35e-22",
      "4.35e-23", "123456789012345e-22", "123456789012345e-23", "0.30000000000000004", "2.2250738585072011e-308",
      "1.7976931348623157e308", "7.0e0", "100000000000000000000000.0", "3.14159265358979323846264338327950288"};
  for (const std::string& text : texts) {
    double nearest = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), nearest).ec, std::errc{}) << text;
    const Json parsed = parse_json("[" + text + "]");
    // A text with a point or an exponent must stay a double even when its value is whole, as with
    // 1e22 and 7.0e0.
    ASSERT_TRUE(parsed.as_array()[0].is_double()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.as_array()[0].get_double()), std::bit_cast<std::uint64_t>(nearest))
        << text;
  }
}

TEST(ParseJson, KeepsIntegerKindsAndKeyOrder) {
  // The first number is too large for a signed 64-bit integer and the second is the smallest one
  // that fits. The keys are out of alphabetical order, so sorting them would be noticed.
  const Json value = parse_json(R"({"z": 18446744073709551615, "a": -9223372036854775808, "m": 7, "f": 7.0})");
  const JsonObject& object = value.as_object();
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "f"}));
  EXPECT_EQ(object.at("z").as_uint64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(object.at("a").as_int64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(object.at("m").is_int64());
  EXPECT_TRUE(object.at("f").is_double());
}

TEST(ParseJson, ReportsWhereTheTextGoesWrong) {
  struct Case {
    std::string text;
    std::string position;
  };
  const std::vector<Case> cases = {
      {"", "line 1 column 1 (char 0)"},
      {"[1, 2,]", "line 1 column 7 (char 6)"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "line 3 column 7 (char 18)"},
      {"[1] [2]", "line 1 column 5 (char 4)"},
      {"\"open", "line 1 column 6 (char 5)"},
      {"\"\\ud800\"", "line 1 column 8 (char 7)"},
      {"\"bad \xff byte\"", "line 1 column 6 (char 5)"},
      {"NaN", "line 1 column 1 (char 0)"},
  };
  for (const Case& c : cases) {
    try {
      parse_json(c.text);
      // Reached only when parse_json returns. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const JsonParseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.position), std::string::npos)
          << c.text << " gave: " << error.what();
    }
  }
}

// What parse_json gives a text: its value as JSON text, or its error message.
std::string reading_of(const std::function<Json()>& parse) {
  // Values and errors both become strings, so texts that must parse and texts that must fail go
  // through the same comparison. No JSON text starts with "error: ", so the two can't be confused.
  try {
    return to_json_text(parse());
  } catch (const JsonParseError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(JsonStreamParser, ReadsATextInAnyPiecesAsParseJsonDoes) {
  const std::vector<std::string> texts = {
      R"({"id": "6b2", "n": [1, -2.5e-3, 18446744073709551615, true, null], "s": "caf\u00e9 \"q\""})",
      "[0.1, 0.30000000000000004, 1e400, \"\\ud83d\\ude00\"]",
      "{\n  \"a\": 1,\n  \"b\" 2\n}", "[1, 2,]", "[1] [2]", "\"open", "123", "", "  \n"};
  for (const std::string& text : texts) {
    const std::string whole = reading_of([&] { return parse_json(text); });
    // Going one past the size gives the empty text its single round, in which nothing is written
    // and finish alone has to report the error.
    for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
      const std::string pieces = reading_of([&] {
        JsonStreamParser parser(JsonStorage::kArena);
        // An error may be thrown here or only in finish, depending on where the text is cut; both
        // calls sit inside the lambda, so reading_of catches either.
        for (std::size_t at = 0; at < text.size(); at += piece) parser.write(std::string_view(text).substr(at, piece));
        return parser.finish();
      });
      EXPECT_EQ(pieces, whole) << text << " in pieces of " << piece;
    }
  }
}

TEST(JsonStreamParser, ValuesOfAnArenaDocumentOutliveIt) {
  std::string text = "[";
  for (int i = 0; i < 5000; ++i) text += std::string(i ? "," : "") + R"({"name": "table_)" + std::to_string(i) + R"("})";
  text += "]";
  auto kept = std::make_shared<const Json>([&] {
    JsonStreamParser parser(JsonStorage::kArena, text.size());
    parser.write(text);
    Json document = parser.finish();
    // The parser and the rest of the document are destroyed when this lambda returns, so the moved
    // record must itself keep alive the memory that its key and string lie in.
    return std::move(document.as_array()[4321]);
  }());
  EXPECT_EQ(to_json_text(*kept), R"({"name": "table_4321"})");
}

TEST(ParseJson, AcceptsDeepDocumentsUpToALimit) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(to_json_text(parse_json(nested(1000))), nested(1000));
  // The limit counts open arrays: 1000 are accepted, and one more is reported as a parse error,
  // not left to exhaust the stack.
  EXPECT_THROW(parse_json(nested(1001)), JsonParseError);
}

// Copies keep their document's storage: threads that copy records of one
// shared listing at once allocate in its arena together.
TEST(JsonStreamParser, ThreadsCopyFromOneArenaDocumentAtOnce) {
  JsonStreamParser parser(JsonStorage::kArena);
  std::string text = "[";
  for (int i = 0; i < 200; ++i) text += std::string(i ? "," : "") + R"({"id": )" + std::to_string(i) + R"(, "name": "n"})";
  parser.write(text + "]");
  // Const, so the threads only read the shared records; what they change is their own copy.
  const auto listing = std::make_shared<const Json>(parser.finish());
  std::vector<std::thread> threads;
  std::atomic<std::size_t> copied{0};
  for (int t = 0; t < 8; ++t) {
    // Capturing by reference is sound because every thread is joined before `listing` and `copied`
    // go out of scope.
    threads.emplace_back([&] {
      for (const Json& record : listing->get_array()) {
        Json copy = record;
        // Growing the copy makes it allocate while the other threads do the same.
        copy.get_object()["extra"] = JsonArray{1, 2, 3, "a longer text than fits in place"};
        copied += copy.get_object().size();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each copy has three members, id, name and extra, so 8 threads over 200 records add up to 4800.
  EXPECT_EQ(copied.load(), 8u * 200u * 3u);
}

}  // namespace
}  // namespace brontel
