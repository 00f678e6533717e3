#pragma once
// Query parameters as the server reads them: form-encoded names and values,
// numbers in decimal, booleans as "True"/"False", in insertion order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::net {

// One query parameter; the value keeps its kind (text, number, boolean) until
// it is written. A null value is left out, a list gives one pair per item.
using QueryParam = std::pair<std::string, Json>;
using QueryParams = std::vector<QueryParam>;

// The text form of one value: texts as they are, numbers in decimal (floats
// as Python writes them), booleans "True"/"False".
std::string param_text(const Json& value);

// Form encoding: ASCII letters, digits and "_.-~" stay, a blank becomes "+",
// every other byte of the UTF-8 form becomes "%" and two upper-case hex digits.
std::string form_encode(std::string_view text);

// Percent-encodes every byte except ASCII letters, digits and `keep`.
std::string percent_encode(std::string_view text, std::string_view keep);

// The name/value texts in order, nulls left out, lists expanded.
std::vector<std::pair<std::string, std::string>> param_pairs(const QueryParams& params);

// "a=1&b=x+y": the pairs form-encoded and joined, in their order.
std::string encode_query(const QueryParams& params);

// `base` with `overrides` laid over it: a name of both keeps its place in
// `base` and takes the value from `overrides`; other names follow in order.
QueryParams merge_params(const QueryParams& base, const QueryParams& overrides);

// Sets `name` to `value`, replacing an earlier value of that name in place.
void set_param(QueryParams& params, std::string name, Json value);

// `url` followed by the encoded query: after "?", or after "&" when the URL
// already carries a query part.
std::string append_query(std::string url, const QueryParams& params);

// The URL as it may be shown: the value of an access_token parameter
// replaced by "***".
std::string redact_url(std::string_view url);

}  // namespace brontel::net
