#pragma once
// What Boost's JSON parser asks of each of our handlers and what they all
// answer alike: the size limits (Boost's own), and documents and comments
// passed over.
#include <boost/json.hpp>
#include <cstddef>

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

}  // namespace brontel
