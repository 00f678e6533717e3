#include "core/json_listing.h"

#include <boost/json/basic_parser_impl.hpp>
#include <algorithm>

#include "core/json_handler.h"

namespace brontel {
namespace {

using Picked = JsonListing::Picked;
using PickedNames = JsonListing::PickedNames;

// Checks one JSON value as Boost's parser reads it and, when `names` is
// set, keeps the texts of the value's top-level fields of those names.
class FieldPicker : public JsonHandlerBase {
 public:
  const PickedNames* names = nullptr;
  Picked* picked = nullptr;
  // A picked field held an object or an array: its text needs the whole record.
  bool picked_container = false;

  void start(const PickedNames* wanted, Picked* into) {
    names = wanted;
    picked = into;
    picked_container = false;
    depth_ = 0;
    field_ = -1;
  }

  bool on_object_begin(ErrorCode&) { return enter(), true; }
  bool on_object_end(std::size_t, ErrorCode&) { return --depth_, true; }
  bool on_array_begin(ErrorCode&) { return enter(), true; }
  bool on_array_end(std::size_t, ErrorCode&) { return --depth_, true; }
  bool on_key_part(StringView s, std::size_t, ErrorCode&) {
    if (depth_ == 1) text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(StringView s, std::size_t, ErrorCode&) {
    if (depth_ == 1 && names != nullptr) field_ = field_named(whole(s));
    text_.clear();
    return true;
  }
  bool on_string_part(StringView s, std::size_t, ErrorCode&) {
    if (wanted()) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(StringView s, std::size_t, ErrorCode&) {
    if (wanted()) keep(std::string(whole(s)));
    text_.clear();
    return true;
  }
  bool on_number_part(StringView, ErrorCode&) { return true; }
  bool on_int64(std::int64_t i, StringView, ErrorCode&) { return scalar(Json(i)), true; }
  bool on_uint64(std::uint64_t u, StringView, ErrorCode&) { return scalar(Json(u)), true; }
  bool on_double(double, StringView, ErrorCode&) {
    // Its exact reading is parse_json's: the record is parsed for it.
    if (wanted()) picked_container = true;
    field_ = -1;
    return true;
  }
  bool on_bool(bool b, ErrorCode&) { return scalar(Json(b)), true; }
  bool on_null(ErrorCode&) {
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

  void scalar(const Json& value) {
    if (wanted()) keep(to_json_text(value));
  }

  void keep(std::string text) {
    (*picked)[static_cast<std::size_t>(field_)] = std::move(text);
    field_ = -1;
  }

  int field_named(std::string_view key) const {
    if (key.empty()) return -1;  // an empty name picks nothing
    const auto found = std::find(names->begin(), names->end(), key);
    return found == names->end() ? -1 : static_cast<int>(found - names->begin());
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
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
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
                                      std::initializer_list<std::string_view> path) {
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

}  // namespace

std::shared_ptr<const JsonListing> JsonListing::split(std::string text, std::initializer_list<std::string_view> path,
                                                      const PickedNames& picked_names) {
  std::shared_ptr<JsonListing> listing(new JsonListing());
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  Checker checker(options);
  const std::string_view whole = text;
  const std::optional<std::size_t> start = find_value(checker, whole, 0, path);
  if (!start || *start >= whole.size() || whole[*start] != '[') {
    listing->envelope_ = parse_json(whole);
    return listing;
  }
  std::size_t at = skip_blanks(whole, *start + 1);
  while (at < whole.size() && whole[at] != ']') {
    Picked& picked = listing->picked_.emplace_back();
    checker.handler().start(&picked_names, &picked);
    const std::size_t end = check_value(checker, whole, at);
    listing->spans_.push_back({at, end - at});
    if (checker.handler().picked_container) {
      // Rare: a picked field that is not a plain value; read it off the record.
      const Json record = parse_json(whole.substr(at, end - at));
      for (std::size_t i = 0; i < picked_names.size(); ++i) {
        const Json* value = record.is_object() ? record.get_object().if_contains(picked_names[i]) : nullptr;
        if (value == nullptr || value->is_null()) continue;
        picked[i] = value->is_string() ? std::string(value->get_string()) : to_json_text(*value);
      }
    }
    at = skip_blanks(whole, end);
    if (at < whole.size() && whole[at] == ',') {
      at = skip_blanks(whole, at + 1);
      if (at < whole.size() && whole[at] == ']') fail(whole, at, "a value was expected");
    } else if (at >= whole.size() || whole[at] != ']') {
      fail(whole, at, "',' or ']' was expected");
    }
  }
  if (at >= whole.size()) fail(whole, at, "unterminated array");
  // The envelope alone: the body with the records left out.
  std::string envelope;
  envelope.reserve(*start + 2 + (whole.size() - at - 1));
  envelope.append(whole.substr(0, *start)).append("[]").append(whole.substr(at + 1));
  listing->envelope_ = parse_json(envelope);
  listing->text_ = std::move(text);
  return listing;
}

std::string_view JsonListing::record_text(std::size_t index) const {
  const Span& span = spans_[index];
  return std::string_view(text_).substr(span.offset, span.length);
}

Json JsonListing::record(std::size_t index) const { return parse_json(record_text(index)); }

}  // namespace brontel
