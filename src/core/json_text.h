#pragma once
// One JSON type end to end, and the one serializer whose text matches
// Python's json.dumps: the same text is signed, sent and shown to users.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brontel {

using Json = boost::json::value;
using JsonObject = boost::json::object;
using JsonArray = boost::json::array;

// json.dumps(v) when indent < 0 (", " and ": " separators, one line);
// json.dumps(v, indent=n) otherwise (items on their own lines, "," at line
// ends, ": " after keys). Non-ASCII always as \u escapes, characters beyond
// the BMP as surrogate pairs, floats as Python's repr writes them.
std::string to_json_text(const Json& value, int indent = -1);
std::string to_json_text(const JsonObject& object, int indent = -1);

struct JsonParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deep enough for any document the server stores; the parser keeps its own
// stack, so this bounds only the recursion of the writer and of destruction.
inline constexpr std::size_t kMaxJsonDepth = 1000;

// JSON's blanks between tokens.
inline bool is_json_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Parses JSON text; throws JsonParseError with the position on bad input.
// Every number reads as the nearest double (or as int64 / uint64 when it is
// a whole number in range). Standard JSON only: NaN, Infinity, a lone
// surrogate escape and nesting deeper than 1000 levels are errors.
Json parse_json(std::string_view text);

// What a reader of JSON text is told, value by value in document order: a
// container's members first, then its end with their count (an object's
// members as key, value, key, value...).
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void end_object(std::size_t members) = 0;
  virtual void end_array(std::size_t items) = 0;
  virtual void key(std::string_view text) = 0;
  virtual void string(std::string_view text) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void number(double value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void null() = 0;
};

// Reads a whole JSON text into `events`, by parse_json's rules and with its
// errors; what the events throw goes through. A text `checked` before (a
// listing's record) is not checked for bad UTF-8 again.
void read_json(std::string_view text, JsonEvents& events, bool checked = false);

// Where a parsed document keeps its values: on the heap, each freed on its
// own and its memory soon reused; or in one arena per document, allocated
// in few large blocks and freed when the last of its values goes. The arena
// suits a large document read once and kept, such as a listing.
enum class JsonStorage { kHeap, kArena };

// The same reading for a text that arrives in pieces (an answer still on
// its way): write() each piece as it comes, then finish() for the value.
// Both throw JsonParseError with the position in the whole text.
// `expected_size`, the text's size when known, sizes an arena's first block.
class JsonStreamParser {
 public:
  explicit JsonStreamParser(JsonStorage storage, std::optional<std::size_t> expected_size = std::nullopt);
  ~JsonStreamParser();
  JsonStreamParser(const JsonStreamParser&) = delete;
  JsonStreamParser& operator=(const JsonStreamParser&) = delete;

  void write(std::string_view piece);
  Json finish();

 private:
  struct State;
  void feed(std::string_view piece, bool more);
  std::unique_ptr<State> state_;
};

// Sets each key of `changes` in `into` (keys `into` has keep their place,
// new ones go to the end), as Python's dict.update does.
void merge_into(JsonObject& into, const JsonObject& changes);

// The text Python's repr() gives a float: shortest round-trip digits,
// "1e-07", "1e+16", "0.1", "1.0", "inf", "nan".
std::string python_float_repr(double value);

}  // namespace brontel
