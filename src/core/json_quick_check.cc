#include "core/json_quick_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/json_tape.h"
#include "core/json_text.h"

namespace brontel {
namespace {

using Outcome = JsonQuickCheck::Outcome;

// The helpers below run for every byte of a listing: inlined into the walk.
[[gnu::always_inline]] inline const char* skip_blanks(const char* at, const char* end) {
  while (at < end && is_json_blank(*at)) ++at;
  return at;
}

// Where the text that starts at `at` (after its opening quote) stops being
// plain: its closing quote, or a backslash, a control character or a byte
// of a multi-byte character; `end` when none comes.
[[gnu::always_inline]] inline const char* plain_text_end(const char* at, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // As signed bytes, those from 0x80 up are below the space too.
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                       _mm_cmplt_epi8(bytes, space));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return at;
  }
  return at;
}

[[gnu::always_inline]] inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value ends at a blank, a comma or the end of its container; a text
// that ends right after a number leaves it open.
[[gnu::always_inline]] inline bool ends_number(char c) { return is_json_blank(c) || c == ',' || c == '}' || c == ']'; }

// Walks one value of the quick kind. `Visitor` is told of each key, text,
// integer, literal and container end; it may pick fields on the way.
template <class Visitor>
JsonQuickCheck::Result walk(std::string_view whole, std::size_t offset, Visitor& visitor) {
  JsonQuickCheck::Result result;
  bool in_object[JsonQuickCheck::kMostDepth + 1] = {};
  std::size_t members[JsonQuickCheck::kMostDepth + 1] = {};
  int depth = 0;
  const char* const end = whole.data() + whole.size();
  const char* at = skip_blanks(whole.data() + offset, end);
  while (true) {
    // A value.
    if (at >= end) return result.outcome = Outcome::kIncomplete, result;
    const char c = *at;
    if (c == '"') {
      const char* const close = plain_text_end(at + 1, end);
      if (close >= end) return result.outcome = Outcome::kIncomplete, result;
      if (*close != '"') return result;
      visitor.text(depth, std::string_view(at + 1, static_cast<std::size_t>(close - at - 1)));
      at = close + 1;
    } else if (c == '{' || c == '[') {
      if (depth == JsonQuickCheck::kMostDepth) return result;
      visitor.open(depth);
      ++depth;
      in_object[depth] = c == '{';
      members[depth] = 0;
      at = skip_blanks(at + 1, end);
      if (at >= end) return result.outcome = Outcome::kIncomplete, result;
      if (*at == (c == '{' ? '}' : ']')) {
        ++at;
        visitor.close(in_object[depth], 0);
        --depth;
      } else if (c == '{') {
        goto key;
      } else {
        continue;
      }
    } else if (c == '-' || is_digit(c)) {
      const char* const start = at;
      if (c == '-') ++at;
      const char* const digits = at;
      // Unsigned: the digits of a number too long for the quick kind may wrap.
      std::uint64_t value = 0;
      while (at < end && is_digit(*at)) value = value * 10 + static_cast<std::uint64_t>(*at++ - '0');
      if (at >= end) return result.outcome = Outcome::kIncomplete, result;
      const auto count = at - digits;
      // Fractions, exponents, long numbers, leading zeros and -0 are Boost's.
      if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || c == '-')) || !ends_number(*at)) return result;
      const auto number = static_cast<std::int64_t>(value);
      visitor.integer(depth, c == '-' ? -number : number, std::string_view(start, static_cast<std::size_t>(at - start)));
    } else {
      const char* word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : nullptr;
      if (word == nullptr) return result;
      const std::size_t size = c == 'f' ? 5 : 4;
      const std::size_t have = std::min(size, static_cast<std::size_t>(end - at));
      if (std::memcmp(at, word, have) != 0) return result;
      if (have < size) return result.outcome = Outcome::kIncomplete, result;
      visitor.literal(depth, c);
      at += size;
    }
    // After a value: the next member or item, or the end of containers.
    while (true) {
      if (depth == 0) {
        result.outcome = Outcome::kDone;
        result.end = static_cast<std::size_t>(at - whole.data());
        result.picked_container = visitor.picked_container;
        return result;
      }
      ++members[depth];
      at = skip_blanks(at, end);
      if (at >= end) return result.outcome = Outcome::kIncomplete, result;
      const char next = *at++;
      if (next == ',') break;
      if (next != (in_object[depth] ? '}' : ']')) return result;
      visitor.close(in_object[depth], members[depth]);
      --depth;
    }
    at = skip_blanks(at, end);
    if (!in_object[depth]) continue;
  key:
    if (at >= end) return result.outcome = Outcome::kIncomplete, result;
    if (*at != '"') return result;
    {
      const char* const close = plain_text_end(at + 1, end);
      if (close >= end) return result.outcome = Outcome::kIncomplete, result;
      if (*close != '"') return result;
      visitor.key(depth, std::string_view(at + 1, static_cast<std::size_t>(close - at - 1)));
      at = skip_blanks(close + 1, end);
    }
    if (at >= end) return result.outcome = Outcome::kIncomplete, result;
    if (*at != ':') return result;
    at = skip_blanks(at + 1, end);
  }
}

// Picks the top-level fields of a record as it is checked.
class Picker {
 public:
  Picker(const JsonQuickCheck::Names& names, JsonQuickCheck::Picked& picked) : names_(names), picked_(picked) {}

  bool picked_container = false;

  void open(int depth) {
    if (wanted(depth)) picked_container = true;
    field_ = -1;
  }
  void close(bool, std::size_t) {}
  void key(int depth, std::string_view key) {
    if (depth == 1) field_ = JsonListing::picked_field(names_, key);
  }
  void text(int depth, std::string_view value) { keep(depth, value); }
  void integer(int depth, std::int64_t, std::string_view digits) { keep(depth, digits); }
  void literal(int depth, char first) {
    if (first == 'n') {
      field_ = -1;  // a null field has no text
    } else {
      keep(depth, first == 't' ? "true" : "false");
    }
  }

 private:
  bool wanted(int depth) const { return depth == 1 && field_ >= 0; }
  void keep(int depth, std::string_view value) {
    if (!wanted(depth)) return;
    picked_[static_cast<std::size_t>(field_)] = std::string(value);
    field_ = -1;
  }

  const JsonQuickCheck::Names& names_;
  JsonQuickCheck::Picked& picked_;
  int field_ = -1;
};

// Picks fields and records the value's events on a tape, as read_json
// would hand them over.
class PickerOnTape : public Picker {
 public:
  PickerOnTape(const JsonQuickCheck::Names& names, JsonQuickCheck::Picked& picked, JsonTapeWriter& tape)
      : Picker(names, picked), tape_(tape) {}

  void close(bool is_object, std::size_t members) {
    if (is_object) {
      tape_.end_object(members);
    } else {
      tape_.end_array(members);
    }
  }
  void key(int depth, std::string_view key) {
    Picker::key(depth, key);
    tape_.key(key);
  }
  void text(int depth, std::string_view value) {
    Picker::text(depth, value);
    tape_.string(value);
  }
  void integer(int depth, std::int64_t value, std::string_view digits) {
    Picker::integer(depth, value, digits);
    tape_.integer(value);
  }
  void literal(int depth, char first) {
    Picker::literal(depth, first);
    if (first == 'n') {
      tape_.null();
    } else {
      tape_.boolean(first == 't');
    }
  }

 private:
  JsonTapeWriter& tape_;
};

}  // namespace

JsonQuickCheck::Result JsonQuickCheck::check(std::string_view text, std::size_t at, const Names& names,
                                             Picked& picked, JsonTapeWriter* tape) {
  if (tape == nullptr) {
    Picker picker(names, picked);
    return walk(text, at, picker);
  }
  PickerOnTape picker(names, picked, *tape);
  const Result result = walk(text, at, picker);
  if (result.outcome != Outcome::kDone) tape->drop_value();
  return result;
}

}  // namespace brontel
