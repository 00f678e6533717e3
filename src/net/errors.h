#pragma once
// Failures of a request that reach the caller: the server could not be
// reached, did not answer in time, or answered with a body that is not JSON.
// Each names the URL and the cause.
#include <stdexcept>
#include <string>

namespace brontel::net {

struct RequestError : std::runtime_error {
  RequestError(std::string url, const std::string& message) : std::runtime_error(message), url(std::move(url)) {}
  std::string url;
};

// Refused or dropped connection, failed name lookup, certificate problem ...
struct NetworkError : RequestError {
  using RequestError::RequestError;
};

// No answer within the request's time limit.
struct RequestTimeout : NetworkError {
  using NetworkError::NetworkError;
};

// The answer's body is not JSON (an HTML error page, an empty body).
struct ResponseNotJson : RequestError {
  ResponseNotJson(std::string url, long status, const std::string& message)
      : RequestError(std::move(url), message), status(status) {}
  long status;
};

// A field that the answer should carry is missing.
struct MissingField : RequestError {
  MissingField(std::string url, std::string field, const std::string& message)
      : RequestError(std::move(url), message), field(std::move(field)) {}
  std::string field;
};

}  // namespace brontel::net
