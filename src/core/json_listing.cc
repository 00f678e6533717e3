#include "core/json_listing.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>

#include "core/json_handler.h"
#include "core/json_quick_check.h"
#include "core/json_tape.h"

namespace brontel {
// Named: the reader's state holds these types.
namespace listing_reading {

using Picked = JsonListing::Picked;
using PickedNames = JsonListing::PickedNames;

// Checks one JSON value as Boost's parser reads it and, when `names` is
// set, keeps the texts of the value's top-level fields of those names; when
// `relay.events` is set, hands it every event of the value too.
class FieldPicker : public JsonHandlerBase {
 public:
  const PickedNames* names = nullptr;
  Picked* picked = nullptr;
  // A picked field held an object or an array: its text needs the whole record.
  bool picked_container = false;
  EventRelay relay;

  void start(const PickedNames* wanted, Picked* into, JsonEvents* events) {
    names = wanted;
    picked = into;
    picked_container = false;
    relay.events = events;
    depth_ = 0;
    field_ = -1;
  }

  bool on_object_begin(ErrorCode&) { return enter(), true; }
  bool on_object_end(std::size_t n, ErrorCode& error) {
    return --depth_, !relay.events || relay.on_object_end(n, error);
  }
  bool on_array_begin(ErrorCode&) { return enter(), true; }
  bool on_array_end(std::size_t n, ErrorCode& error) {
    return --depth_, !relay.events || relay.on_array_end(n, error);
  }
  bool on_key_part(StringView s, std::size_t n, ErrorCode& error) {
    if (depth_ == 1) text_.append(s.data(), s.size());
    return !relay.events || relay.on_key_part(s, n, error);
  }
  bool on_key(StringView s, std::size_t n, ErrorCode& error) {
    if (relay.events) relay.on_key(s, n, error);
    if (depth_ == 1 && names != nullptr) field_ = JsonListing::picked_field(*names, whole(s));
    text_.clear();
    return true;
  }
  bool on_string_part(StringView s, std::size_t n, ErrorCode& error) {
    if (wanted()) text_.append(s.data(), s.size());
    return !relay.events || relay.on_string_part(s, n, error);
  }
  bool on_string(StringView s, std::size_t n, ErrorCode& error) {
    if (relay.events) relay.on_string(s, n, error);
    if (wanted()) keep(std::string(whole(s)));
    text_.clear();
    return true;
  }
  bool on_number_part(StringView s, ErrorCode& error) { return !relay.events || relay.on_number_part(s, error); }
  // A scalar's text is made only for a picked field: a record has a dozen
  // scalars, and a value made of each cost a tenth of the checking.
  bool on_int64(std::int64_t i, StringView s, ErrorCode& error) {
    if (relay.events) relay.on_int64(i, s, error);
    if (wanted()) keep(to_json_text(Json(i)));
    return true;
  }
  bool on_uint64(std::uint64_t u, StringView s, ErrorCode& error) {
    if (relay.events) relay.on_uint64(u, s, error);
    if (wanted()) keep(to_json_text(Json(u)));
    return true;
  }
  bool on_double(double d, StringView s, ErrorCode& error) {
    if (relay.events) relay.on_double(d, s, error);
    // Its exact reading is parse_json's: the record is parsed for it.
    if (wanted()) picked_container = true;
    field_ = -1;
    return true;
  }
  bool on_bool(bool b, ErrorCode& error) {
    if (relay.events) relay.on_bool(b, error);
    if (wanted()) keep(b ? "true" : "false");
    return true;
  }
  bool on_null(ErrorCode& error) {
    if (relay.events) relay.on_null(error);
    field_ = -1;  // a null field has no text
    return true;
  }

 private:
  bool wanted() const { return depth_ == 1 && field_ >= 0; }

  void enter() {
    if (wanted()) picked_container = true;
    field_ = -1;
    ++depth_;
  }

  void keep(std::string text) {
    (*picked)[static_cast<std::size_t>(field_)] = std::move(text);
    field_ = -1;
  }

  std::string_view whole(StringView last) {
    if (text_.empty()) return {last.data(), last.size()};
    text_.append(last.data(), last.size());
    return text_;
  }

  int depth_ = 0;
  int field_ = -1;
  std::string text_;
};

using Checker = boost::json::basic_parser<FieldPicker>;

std::string place_of(std::string_view text, std::size_t at) {
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
  const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column) + " (char " + std::to_string(at) + ")";
}

[[noreturn]] void fail(std::string_view text, std::size_t at, std::string_view reason) {
  throw JsonParseError("invalid JSON at " + place_of(text, at) + ": " + std::string(reason));
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_json_blank(text[at])) ++at;
  return at;
}

// Checks the one value that starts at `at`; returns where it ends.
std::size_t check_value(Checker& checker, std::string_view text, std::size_t at) {
  checker.reset();
  boost::json::error_code error;
  // Told that more may follow, the parser stops at the value's end.
  const std::size_t consumed = checker.write_some(true, text.data() + at, text.size() - at, error);
  if (error) fail(text, at + consumed, error.message());
  if (!checker.done()) fail(text, at + consumed, "incomplete JSON");
  return at + consumed;
}

// The key that starts at `at` (a quote) and where it ends.
std::pair<std::string, std::size_t> read_key(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') fail(text, at, "a key was expected");
  std::size_t end = at + 1;
  bool escaped = false;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? (escaped = true, 2) : 1;
  if (end >= text.size()) fail(text, at, "unterminated key");
  ++end;
  if (!escaped) return {std::string(text.substr(at + 1, end - at - 2)), end};
  const Json key = parse_json(text.substr(at, end - at));
  return {std::string(key.get_string()), end};
}

// Where the value at `path` under the object at `at` starts; none when a
// step is missing or not under an object.
std::optional<std::size_t> find_value(Checker& checker, std::string_view text, std::size_t at,
                                      const std::vector<std::string_view>& path) {
  for (const std::string_view step : path) {
    at = skip_blanks(text, at);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    at = skip_blanks(text, at + 1);
    while (true) {
      if (at < text.size() && text[at] == '}') return std::nullopt;
      auto [key, after_key] = read_key(text, at);
      at = skip_blanks(text, after_key);
      if (at >= text.size() || text[at] != ':') fail(text, at, "':' was expected");
      at = skip_blanks(text, at + 1);
      if (key == step) break;
      at = skip_blanks(text, check_value(checker, text, at));
      if (at < text.size() && text[at] == ',') {
        at = skip_blanks(text, at + 1);
      } else if (at >= text.size() || text[at] != '}') {
        fail(text, at, "',' or '}' was expected");
      }
    }
  }
  return at;
}

// What the reader looks for next.
enum class Phase {
  kPath,       // the array's start, the body's first bytes
  kNoArray,    // there is none: the whole body is the envelope
  kRecords,    // the records, one after another
  kAfterArray  // the rest of the envelope
};

// Between the records: what may come next.
enum class Expect { kRecordOrEnd, kRecord, kCommaOrEnd };

// JsonListing::Reader's work: the body so far, and how far it is read.
class ListingReader {
 public:
  ListingReader(std::initializer_list<std::string_view> path_steps, const PickedNames& names)
      : path(path_steps), picked_names(names), checker(options()) {}

  static boost::json::parse_options options() {
    boost::json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    return options;
  }

  std::vector<std::string_view> path;
  PickedNames picked_names;
  JsonListing::RecordObserver observer;
  Checker checker;
  std::shared_ptr<JsonListing> listing{new JsonListing()};
  std::string text;
  std::optional<std::size_t> expected_size;  // of the whole body, when the server said
  Phase phase = Phase::kPath;
  // Looking for the path again only once the text has doubled keeps a body
  // without the array linear.
  std::size_t next_path_look = 0;
  std::size_t array_start = 0;  // its '['
  std::size_t array_end = 0;    // its ']'
  std::size_t at = 0;           // the first byte not yet read
  Expect expect = Expect::kRecordOrEnd;
  bool in_record = false;
  std::size_t record_start = 0;
  // A record of the common kind is checked quickly; any other, or one that
  // fails that check, is read by Boost's parser from its start.
  bool quick = false;
  std::size_t quick_tried = 0;  // the bytes the last quick try had
  // The observer's events when they go on a tape: the quick check records
  // events on a tape only, other observers get them from Boost's parser.
  JsonTapeWriter* tape = nullptr;

  // Reads what has come in; `complete` once the body is all there, when
  // what is missing is an error.
  void advance(bool complete) {
    if (phase == Phase::kPath) look_for_array(complete);
    if (phase == Phase::kRecords) read_records(complete);
  }

  void look_for_array(bool complete) {
    if (!complete && text.size() < next_path_look) return;
    std::optional<std::size_t> start;
    try {
      start = find_value(checker, text, 0, path);
    } catch (const JsonParseError&) {
      if (complete) throw;
    }
    if (start && *start < text.size()) {
      phase = text[*start] == '[' ? Phase::kRecords : Phase::kNoArray;
      array_start = *start;
      at = *start + 1;
    } else if (complete) {
      phase = Phase::kNoArray;
    } else {
      next_path_look = std::max<std::size_t>(2 * text.size(), 4096);
    }
  }

  void read_records(bool complete) {
    const std::string_view whole = text;
    while (true) {
      if (in_record && !continue_record(complete)) return;
      at = skip_blanks(whole, at);
      if (at >= whole.size()) {
        if (!complete) return;
        fail(whole, at, expect == Expect::kCommaOrEnd ? "',' or ']' was expected" : "unterminated array");
      }
      const char next = whole[at];
      if (expect == Expect::kCommaOrEnd) {
        if (next == ',') {
          ++at;
          expect = Expect::kRecord;
          continue;
        }
        if (next != ']') fail(whole, at, "',' or ']' was expected");
      } else if (next == ']' && expect == Expect::kRecord) {
        fail(whole, at, "a value was expected");
      }
      if (next == ']') {
        array_end = at;
        phase = Phase::kAfterArray;
        return;
      }
      start_record();
    }
  }

  void start_record() {
    listing->picked_.emplace_back();
    in_record = true;
    record_start = at;
    quick = observer.events == nullptr || tape != nullptr;
    quick_tried = 0;
  }

  // Reads on in the record; false while it is not all there yet.
  bool continue_record(bool complete) {
    if (quick) {
      // A record that is still arriving is tried again once its bytes have
      // doubled: a long one is not checked over and over.
      if (!complete && text.size() - record_start < 2 * quick_tried) return false;
      Picked& picked = listing->picked_.back();
      picked = {};
      const auto quick_check = JsonQuickCheck::check(text, record_start, picked_names, picked, tape);
      if (quick_check.outcome == JsonQuickCheck::Outcome::kDone) {
        at = quick_check.end;
        return end_record(quick_check.picked_container);
      }
      if (quick_check.outcome == JsonQuickCheck::Outcome::kIncomplete && !complete) {
        quick_tried = text.size() - record_start;
        return false;
      }
      quick = false;
      picked = {};
      checker.reset();
      checker.handler().start(&picked_names, &picked, observer.events);
      at = record_start;
    }
    boost::json::error_code error;
    // Told that more may follow, the parser stops at the value's end.
    const std::size_t consumed = checker.write_some(true, text.data() + at, text.size() - at, error);
    if (error) fail(text, at + consumed, error.message());
    at += consumed;
    if (!checker.done()) {
      if (complete) fail(text, at, "incomplete JSON");
      return false;
    }
    checker.handler().relay.events = nullptr;
    return end_record(checker.handler().picked_container);
  }

  std::string_view record_text() const {
    const auto& span = listing->spans_.back();
    return std::string_view(text).substr(span.offset, span.length);
  }

  // A record's text ends with its value: Boost's parser also takes the
  // blanks after an object up to the end of the piece it was given.
  bool end_record(bool picked_container) {
    in_record = false;
    expect = Expect::kCommaOrEnd;
    std::size_t end = at;
    while (end > record_start && is_json_blank(text[end - 1])) --end;
    listing->spans_.push_back({record_start, end - record_start});
    if (listing->spans_.size() == kSampleRecords) reserve_for_the_rest();
    if (picked_container) pick_from_parsed(listing->picked_.back());
    if (observer.on_record) observer.on_record(listing->spans_.size() - 1, record_text(), listing->picked_.back());
    return true;
  }

  // The records of a listing are much alike: from the first ones and the
  // body's size, room for all of them, so that the record tables are not
  // copied and faulted in anew each time they double. Never more room than
  // the body's own size: a listing whose first records mislead grows as before.
  static constexpr std::size_t kSampleRecords = 64;
  void reserve_for_the_rest() {
    if (!expected_size || *expected_size <= at) return;
    const double per_record = static_cast<double>(at - array_start) / kSampleRecords;
    const double rest = static_cast<double>(*expected_size - at) / per_record;
    const auto estimate = kSampleRecords + static_cast<std::size_t>(rest * 1.05);
    const std::size_t count = std::min(estimate, *expected_size / (sizeof(JsonListing::Span) + sizeof(Picked)));
    listing->spans_.reserve(count);
    listing->picked_.reserve(count);
  }

  // Rare: a picked field that is not a plain value; read it off the record.
  void pick_from_parsed(Picked& picked) const {
    const Json record = parse_json(record_text());
    for (std::size_t i = 0; i < picked_names.size(); ++i) {
      const Json* value = record.is_object() ? record.get_object().if_contains(picked_names[i]) : nullptr;
      if (value == nullptr || value->is_null()) continue;
      picked[i] = value->is_string() ? std::string(value->get_string()) : to_json_text(*value);
    }
  }

  std::shared_ptr<const JsonListing> finish() {
    advance(true);
    if (phase == Phase::kNoArray) {
      listing->envelope_ = parse_json(text);
      listing->spans_.clear();
      listing->picked_.clear();
      return listing;
    }
    // The envelope alone: the body with the records left out.
    const std::string_view whole = text;
    std::string envelope;
    envelope.reserve(array_start + 2 + (whole.size() - array_end - 1));
    envelope.append(whole.substr(0, array_start)).append("[]").append(whole.substr(array_end + 1));
    listing->envelope_ = parse_json(envelope);
    listing->text_ = std::move(text);
    return listing;
  }
};

}  // namespace listing_reading

JsonListing::Reader::Reader(std::initializer_list<std::string_view> path, const PickedNames& picked_names,
                            std::optional<std::size_t> expected_size, RecordObserver observer)
    : reader_(std::make_unique<listing_reading::ListingReader>(path, picked_names)) {
  if (expected_size) reader_->text.reserve(*expected_size);
  reader_->expected_size = expected_size;
  reader_->observer = std::move(observer);
  reader_->tape = dynamic_cast<JsonTapeWriter*>(reader_->observer.events);
}

JsonListing::Reader::~Reader() = default;

void JsonListing::Reader::write(std::string_view piece) {
  reader_->text.append(piece);
  reader_->advance(false);
}

std::shared_ptr<const JsonListing> JsonListing::Reader::finish() { return reader_->finish(); }

std::shared_ptr<const JsonListing> JsonListing::split(std::string text, std::initializer_list<std::string_view> path,
                                                      const PickedNames& picked_names) {
  Reader reader(path, picked_names);
  reader.reader_->text = std::move(text);
  return reader.finish();
}

std::string_view JsonListing::record_text(std::size_t index) const {
  const Span& span = spans_[index];
  return std::string_view(text_).substr(span.offset, span.length);
}

Json JsonListing::record(std::size_t index) const { return parse_json(record_text(index)); }

}  // namespace brontel
