#pragma once
// What Boost's JSON parser asks of each of our handlers and what they all
// answer alike: the size limits (Boost's own), and documents and comments
// passed over.
#include <boost/json.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace brontel {

struct JsonHandlerBase {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  using ErrorCode = boost::json::error_code;
  using StringView = boost::json::string_view;

  bool on_document_begin(ErrorCode&) { return true; }
  bool on_document_end(ErrorCode&) { return true; }
  bool on_comment_part(StringView, ErrorCode&) { return true; }
  bool on_comment(StringView, ErrorCode&) { return true; }
};

namespace json_parsing {
// The double a JSON number's text stands for, given Boost's reading `read`
// of its last part `s` (the earlier parts are in `parts`, emptied here).
double exact_double(double read, boost::json::string_view s, std::string& parts);
}  // namespace json_parsing

// Hands each value to a JsonEvents as Boost's parser reads it; keys and
// strings that come in parts are handed on whole.
class EventRelay : public JsonHandlerBase {
 public:
  JsonEvents* events = nullptr;

  bool on_object_begin(ErrorCode&) { return true; }
  bool on_object_end(std::size_t n, ErrorCode&) { return events->end_object(n), true; }
  bool on_array_begin(ErrorCode&) { return true; }
  bool on_array_end(std::size_t n, ErrorCode&) { return events->end_array(n), true; }
  bool on_key_part(StringView s, std::size_t, ErrorCode&) { return text_.append(s.data(), s.size()), true; }
  bool on_key(StringView s, std::size_t, ErrorCode&) { return events->key(whole(s)), text_.clear(), true; }
  bool on_string_part(StringView s, std::size_t, ErrorCode&) { return text_.append(s.data(), s.size()), true; }
  bool on_string(StringView s, std::size_t, ErrorCode&) { return events->string(whole(s)), text_.clear(), true; }
  bool on_number_part(StringView s, ErrorCode&) { return number_text_.append(s.data(), s.size()), true; }
  bool on_int64(std::int64_t i, StringView, ErrorCode&) {
    number_text_.clear();
    return events->integer(i), true;
  }
  bool on_uint64(std::uint64_t u, StringView, ErrorCode&) {
    number_text_.clear();
    return events->unsigned_integer(u), true;
  }
  bool on_double(double d, StringView s, ErrorCode&) {
    return events->number(json_parsing::exact_double(d, s, number_text_)), true;
  }
  bool on_bool(bool b, ErrorCode&) { return events->boolean(b), true; }
  bool on_null(ErrorCode&) { return events->null(), true; }

 private:
  std::string_view whole(StringView last) {
    if (text_.empty()) return {last.data(), last.size()};
    text_.append(last.data(), last.size());
    return text_;
  }

  std::string text_;
  std::string number_text_;
};

}  // namespace brontel
