/*
 * Builds the signature of a request and the parameter list that carries it. signed_params copies
 * the request's parameters, sets the signing fields on the copy, lets string_to_sign turn the
 * whole set into one text and appends that text's HMAC under the name sign. The order matters:
 * each signing field must be in the list before the text is built, and sign itself is added
 * afterwards, so it is never part of what it covers.
 */
#include "net/signing.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>

#include "core/text.h"

namespace brontel::net {
namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  // Base64 turns each started group of 3 bytes into 4 characters: a 20-byte SHA-1 digest needs 4 *
  // ((20 + 2) / 3) = 28. EVP_EncodeBlock also writes a closing NUL, which falls on the string's
  // own terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::string sign(std::string_view text, std::string_view secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  return base64(digest, length);
}

std::string string_to_sign(std::string_view method, const std::vector<std::pair<std::string, std::string>>& pairs,
                           std::string_view body) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(pairs.size());
  for (const auto& [name, value] : pairs) encoded.emplace_back(form_encode(name), form_encode(value));
  // Sorted by the encoded name alone; the stable sort leaves pairs with the same name in the order
  // they were given.
  std::stable_sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string text;
  for (const char c : method) text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  text += ':';
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (i > 0) text += '&';
    text += encoded[i].first;
    text += '=';
    text += encoded[i].second;
  }
  text += ':';
  text = replace_all(std::move(text), "*", "%2A");
  text = replace_all(std::move(text), "%27", "%22");
  text = replace_all(std::move(text), "+", "%20");
  text = replace_all(std::move(text), "%7E", "~");
  // Appended after the substitutions, so a "*" or "+" in the body is signed as it is.
  text += body;
  return text;
}

QueryParams signed_params(const SigningInput& input) {
  QueryParams params = input.params;
  set_param(params, "ts", Json(std::to_string(input.ts_ms)));
  set_param(params, "nonce", Json(input.nonce));
  set_param(params, "signVersion", Json("1.0"));
  set_param(params, "accessKey", Json(std::string(input.access_key)));
  const std::string text = string_to_sign(input.method, param_pairs(params), input.body);
  params.emplace_back("sign", Json(sign(text, input.secret_key)));
  return params;
}

}  // namespace brontel::net
