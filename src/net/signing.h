#pragma once
// Request signatures of the hosted service: HMAC-SHA1 over the method, the
// sorted form-encoded query and the exact body text, keyed by the secret key.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/query.h"

namespace brontel::net {

// Base64 (standard alphabet, padded) of HMAC-SHA1(secret, text).
std::string sign(std::string_view text, std::string_view secret);

// METHOD ":" sorted encoded pairs ":" body, with the service's character
// substitutions applied to everything before the body.
std::string string_to_sign(std::string_view method, const std::vector<std::pair<std::string, std::string>>& pairs,
                           std::string_view body);

struct SigningInput {
  std::string_view method;
  const QueryParams& params;  // the request's own parameters only
  std::string_view body;      // the exact body text sent, empty without body
  std::string_view access_key;
  std::string_view secret_key;
  std::int64_t ts_ms;
  std::string nonce;
};

// The request's parameters followed by ts, nonce, signVersion, accessKey and sign.
QueryParams signed_params(const SigningInput& input);

}  // namespace brontel::net
