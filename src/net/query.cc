/*
 * Turns lists of named JSON values into the query part of a URL, and encodes or masks URL text. In
 * encode_query a list goes through param_pairs, which drops nulls, spreads arrays and has
 * param_text write the values; form_encode then escapes names and values, and append_query
 * attaches the result to a URL. set_param and merge_params work on the list before that, while
 * values still have their JSON kind. The functions share no state.
 */
#include "net/query.h"

#include <algorithm>

namespace brontel::net {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Takes an unsigned byte because a negative char, shifted right, would index before the digit
// table. Byte 0xE9 gives "%E9".
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

}  // namespace

std::string param_text(const Json& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::bool_:
      return value.get_bool() ? "True" : "False";
    case boost::json::kind::int64:
      return std::to_string(value.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(value.get_uint64());
    case boost::json::kind::double_:
      return python_float_repr(value.get_double());
    case boost::json::kind::null:
      return "None";
    default:
      // A map as a parameter value: its JSON text, as a filter is sent.
      return to_json_text(value);
  }
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // `keep` is searched byte by byte. A blank becomes "%20" here, not "+", and "_.-~" are escaped
    // too unless `keep` holds them.
    if (is_ascii_alnum(c) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> param_pairs(const QueryParams& params) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(params.size());
  for (const auto& [name, value] : params) {
    // Only a null standing alone is dropped; one inside a list reaches param_text. So a=[1, null],
    // b=null gives a=1 and a=None, and an empty list gives no pair.
    if (value.is_null()) continue;
    if (value.is_array()) {
      for (const auto& item : value.get_array()) pairs.emplace_back(name, param_text(item));
    } else {
      pairs.emplace_back(name, param_text(value));
    }
  }
  return pairs;
}

std::string encode_query(const QueryParams& params) {
  std::string out;
  for (const auto& [name, value] : param_pairs(params)) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

void set_param(QueryParams& params, std::string name, Json value) {
  auto found = std::find_if(params.begin(), params.end(), [&](const QueryParam& p) { return p.first == name; });
  if (found != params.end()) {
    found->second = std::move(value);
  } else {
    params.emplace_back(std::move(name), std::move(value));
  }
}

QueryParams merge_params(const QueryParams& base, const QueryParams& overrides) {
  QueryParams merged = base;
  // Base a=1, b=2 with overrides b=3, c=4 gives a=1, b=3, c=4. A null override stays in the list,
  // so param_pairs later leaves that parameter out.
  for (const auto& [name, value] : overrides) set_param(merged, name, value);
  return merged;
}

std::string append_query(std::string url, const QueryParams& params) {
  const std::string query = encode_query(params);
  // Without this a list of nulls would leave a bare "?" on the URL.
  if (query.empty()) return url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += query;
  return url;
}

std::string redact_url(std::string_view url) {
  constexpr std::string_view kSecretParam = "access_token=";
  std::string out(url);
  const auto query = out.find('?');
  if (query == std::string::npos) return out;
  // The search starts at the "?", so pos - 1 is a valid index. The replacement begins after pos,
  // so going on from pos + 1 still works when the length changes.
  for (auto pos = out.find(kSecretParam, query); pos != std::string::npos; pos = out.find(kSecretParam, pos + 1)) {
    // Only a whole name counts: "?my_access_token=x" is left as it is.
    if (out[pos - 1] != '?' && out[pos - 1] != '&') continue;
    const auto start = pos + kSecretParam.size();
    const auto end = out.find('&', start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
  }
  return out;
}

}  // namespace brontel::net
