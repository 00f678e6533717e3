#include "core/json_text.h"

#include <boost/json/basic_parser_impl.hpp>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "core/json_handler.h"
#include "core/text.h"

namespace brontel {

// Named, not anonymous: JsonStreamParser::State holds its parser and position.
namespace json_parsing {

void append_hex4(std::string& out, unsigned unit) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
  out += buffer;
}

inline bool is_plain(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// The end of the run of plain characters from `pos`: sixteen at a time,
// since request bodies are mostly plain text.
std::size_t plain_run_end(std::string_view text, std::size_t pos) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; pos + 16 <= text.size(); pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    // Signed: bytes from 0x80 up are negative, so below the space too.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(chunk, space), _mm_cmpeq_epi8(chunk, del)),
                                         _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (pos < text.size() && is_plain(text[pos])) ++pos;
  return pos;
}

// json.dumps with ensure_ascii: only printable ASCII stays as is, and is
// copied a run at a time.
void write_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t run_start = pos;
    pos = plain_run_end(text, pos);
    out.append(text.data() + run_start, pos - run_start);
    if (pos == text.size()) break;
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      append_hex4(out, c);
    } else {
      const char32_t offset = c - 0x10000;
      append_hex4(out, 0xD800 + (offset >> 10));
      append_hex4(out, 0xDC00 + (offset & 0x3FF));
    }
  }
  out += '"';
}

void write_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
  } else {
    out += python_float_repr(value);
  }
}

class JsonWriter {
 public:
  JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  void write(const Json& value, int depth) {
    switch (value.kind()) {
      case boost::json::kind::null: out_ += "null"; break;
      case boost::json::kind::bool_: out_ += value.get_bool() ? "true" : "false"; break;
      case boost::json::kind::int64: out_ += std::to_string(value.get_int64()); break;
      case boost::json::kind::uint64: out_ += std::to_string(value.get_uint64()); break;
      case boost::json::kind::double_: write_double(out_, value.get_double()); break;
      case boost::json::kind::string: write_string(out_, value.get_string()); break;
      case boost::json::kind::array: write_array(value.get_array(), depth); break;
      case boost::json::kind::object: write_object(value.get_object(), depth); break;
    }
  }

  void write_object(const JsonObject& object, int depth) {
    write_items(object, '{', '}', depth, [&](const auto& member) {
      write_string(out_, member.key());
      out_ += ": ";
      write(member.value(), depth + 1);
    });
  }

 private:
  void write_array(const JsonArray& array, int depth) {
    write_items(array, '[', ']', depth, [&](const Json& item) { write(item, depth + 1); });
  }

  // Empty containers stay on one line: "[]" and "{}".
  template <class Items, class WriteItem>
  void write_items(const Items& items, char open, char close, int depth, WriteItem write_item) {
    out_ += open;
    bool first = true;
    for (const auto& item : items) {
      start_item(first, depth + 1);
      write_item(item);
    }
    if (!items.empty()) break_line(depth);
    out_ += close;
  }

  // json.dumps separates items by ", " on one line, by "," at line ends.
  void start_item(bool& first, int depth) {
    if (!first) out_ += indent_ < 0 ? ", " : ",";
    first = false;
    break_line(depth);
  }

  void break_line(int depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) * depth, ' ');
  }

  std::string& out_;
  int indent_;
};

// Whether Boost's reading of this JSON number text is exact. Boost forms
// the decimal digits as an integer m and a power of ten e and returns
// m * 10^e (or m / 10^-e) in one operation; that result is correctly rounded
// when m has at most 15 digits (below 2^53) and |e| <= 22 (10^e itself
// exact). Every other number is read again.
bool boost_reads_exactly(std::string_view number) {
  std::size_t pos = number.empty() || number[0] != '-' ? 0 : 1;
  int digits = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; pos < number.size(); ++pos) {
    const char c = number[pos];
    if (c == '.') {
      in_fraction = true;
    } else if (c >= '0' && c <= '9') {
      if (digits > 0 || c != '0') ++digits;
      if (in_fraction) ++fraction_digits;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (pos < number.size()) {  // "e", "E", then an optional sign and the digits
    ++pos;
    const bool negative = pos < number.size() && number[pos] == '-';
    if (pos < number.size() && (number[pos] == '-' || number[pos] == '+')) ++pos;
    for (; pos < number.size(); ++pos) {
      if (exponent > 1000) return false;
      exponent = exponent * 10 + (number[pos] - '0');
    }
    if (negative) exponent = -exponent;
  }
  const long power = exponent - fraction_digits;
  return digits <= 15 && power >= -22 && power <= 22;
}

double exact_double(double read, boost::json::string_view s, std::string& parts) {
  std::string_view text(s.data(), s.size());
  if (!parts.empty()) {  // the number came in parts
    parts.append(s.data(), s.size());
    text = parts;
  }
  double exact;
  // Out of range (1e400) keeps Boost's infinity or zero, as Python does.
  if (!boost_reads_exactly(text) && std::from_chars(text.data(), text.data() + text.size(), exact).ec == std::errc{}) {
    read = exact;
  }
  parts.clear();
  return read;
}

// Builds values as Boost's own parser does, except for floating-point
// numbers: Boost 1.81 rounds some of them to a neighbouring double, so those
// it may misread are read again from their text with std::from_chars, which
// is exact.
class ValueBuilder : public JsonHandlerBase {
 public:
  boost::json::value_stack stack;

  bool on_object_begin(ErrorCode&) { return true; }
  bool on_object_end(std::size_t n, ErrorCode&) { return stack.push_object(n), true; }
  bool on_array_begin(ErrorCode&) { return true; }
  bool on_array_end(std::size_t n, ErrorCode&) { return stack.push_array(n), true; }
  bool on_key_part(StringView s, std::size_t, ErrorCode&) { return stack.push_chars(s), true; }
  bool on_key(StringView s, std::size_t, ErrorCode&) { return stack.push_key(s), true; }
  bool on_string_part(StringView s, std::size_t, ErrorCode&) { return stack.push_chars(s), true; }
  bool on_string(StringView s, std::size_t, ErrorCode&) { return stack.push_string(s), true; }
  bool on_number_part(StringView s, ErrorCode&) { return number_text_.append(s.data(), s.size()), true; }
  bool on_int64(std::int64_t i, StringView, ErrorCode&) {
    number_text_.clear();
    return stack.push_int64(i), true;
  }
  bool on_uint64(std::uint64_t u, StringView, ErrorCode&) {
    number_text_.clear();
    return stack.push_uint64(u), true;
  }
  bool on_double(double d, StringView s, ErrorCode&) {
    d = exact_double(d, s, number_text_);
    return stack.push_double(d), true;
  }
  bool on_bool(bool b, ErrorCode&) { return stack.push_bool(b), true; }
  bool on_null(ErrorCode&) { return stack.push_null(), true; }

 private:
  std::string number_text_;
};

// Where in a text the parser stands, as Python's json module places its
// errors: "line 2 column 7 (char 12)". Fed the text piece by piece.
class TextPosition {
 public:
  void advance(std::string_view piece) {
    for (std::size_t i = piece.find('\n'); i != std::string_view::npos; i = piece.find('\n', i + 1)) {
      ++line_;
      line_start_ = offset_ + i + 1;
    }
    offset_ += piece.size();
  }
  std::string describe() const {
    return "line " + std::to_string(line_) + " column " + std::to_string(offset_ - line_start_ + 1) +
           " (char " + std::to_string(offset_) + ")";
  }

 private:
  std::size_t offset_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// An arena's first block: the text's size when known (the values take about
// three times as much; the arena grows by doubling).
constexpr std::size_t kFirstArenaBlock = 64 * 1024;

// A document's arena. A copy of a value keeps the storage of the value it
// copies, so copies of one shared document (a catalogue record, on several
// threads at once) allocate in its arena too: the arena takes one
// allocation at a time.
class SharedArena final : public boost::json::memory_resource {
 public:
  // `handed_out` turns true when the parse is over and the document is
  // handed out: from then on other threads may copy from it. While the
  // parser alone fills it, allocations go without the lock.
  SharedArena(std::size_t first_block, std::shared_ptr<const std::atomic<bool>> handed_out)
      : handed_out_(std::move(handed_out)), arena_(first_block) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (!handed_out_->load(std::memory_order_acquire)) return arena_.allocate(bytes, alignment);
    const std::lock_guard lock(mutex_);
    return arena_.allocate(bytes, alignment);
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}  // freed with the arena
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }

  std::shared_ptr<const std::atomic<bool>> handed_out_;
  std::mutex mutex_;
  boost::json::monotonic_resource arena_;
};

boost::json::storage_ptr storage_for(JsonStorage storage, std::optional<std::size_t> expected_size,
                                     std::shared_ptr<const std::atomic<bool>> handed_out) {
  if (storage == JsonStorage::kHeap) return {};
  return boost::json::make_shared_resource<SharedArena>(
      std::max(expected_size.value_or(kFirstArenaBlock), kFirstArenaBlock), std::move(handed_out));
}

}  // namespace json_parsing

using namespace json_parsing;

struct JsonStreamParser::State {
  explicit State(const boost::json::parse_options& options) : parser(options) {}
  boost::json::basic_parser<ValueBuilder> parser;
  TextPosition position;
  std::shared_ptr<std::atomic<bool>> handed_out = std::make_shared<std::atomic<bool>>(false);
};

JsonStreamParser::JsonStreamParser(JsonStorage storage, std::optional<std::size_t> expected_size) {
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  state_ = std::make_unique<State>(options);
  state_->parser.handler().stack.reset(storage_for(storage, expected_size, state_->handed_out));
}

JsonStreamParser::~JsonStreamParser() = default;

void JsonStreamParser::feed(std::string_view piece, bool more) {
  boost::json::error_code error;
  const std::size_t consumed = state_->parser.write_some(more, piece.data(), piece.size(), error);
  if (!error && consumed < piece.size()) error = boost::json::error::extra_data;
  state_->position.advance(piece.substr(0, consumed));
  if (error) throw JsonParseError("invalid JSON at " + state_->position.describe() + ": " + error.message());
}

void JsonStreamParser::write(std::string_view piece) { feed(piece, true); }

Json JsonStreamParser::finish() {
  feed({}, false);
  Json document = state_->parser.handler().stack.release();
  state_->handed_out->store(true, std::memory_order_release);
  return document;
}

std::string to_json_text(const Json& value, int indent) {
  std::string out;
  JsonWriter(out, indent).write(value, 0);
  return out;
}

std::string to_json_text(const JsonObject& object, int indent) {
  std::string out;
  JsonWriter(out, indent).write_object(object, 0);
  return out;
}

Json parse_json(std::string_view text) {
  JsonStreamParser parser(JsonStorage::kHeap);
  parser.write(text);
  return parser.finish();
}

void read_json(std::string_view text, JsonEvents& events, bool checked) {
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  options.allow_invalid_utf8 = checked;
  boost::json::basic_parser<EventRelay> parser(options);
  parser.handler().events = &events;
  boost::json::error_code error;
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
  if (!error && consumed < text.size()) error = boost::json::error::extra_data;
  if (error) {
    TextPosition position;
    position.advance(text.substr(0, consumed));
    throw JsonParseError("invalid JSON at " + position.describe() + ": " + error.message());
  }
}

std::string python_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits, as "-d.ddde+XX".
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  char* const e = std::find(buffer, end, 'e');
  const bool negative = buffer[0] == '-';
  std::string digits(buffer + (negative ? 1 : 0), e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);

  std::string out = negative ? "-" : "";
  const int point = exponent + 1;  // position of the decimal point in `digits`
  const auto whole = static_cast<std::size_t>(std::max(point, 0));
  if (point <= -4 || point > 16) {
    // Python's repr switches to exponent form outside 1e-4 <= |value| < 1e16.
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exponent_text;
  } else if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (whole >= digits.size()) {
    out += digits + std::string(whole - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, whole) + "." + digits.substr(whole);
  }
  return out;
}

void merge_into(JsonObject& into, const JsonObject& changes) {
  for (const auto& member : changes) into[member.key()] = member.value();
}

}  // namespace brontel
