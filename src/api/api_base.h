#pragma once
// What every endpoint wrapper shares: the session it sends through, the
// (value, ok) result shape and the `filter` query parameter.
#include <string>
#include <utility>

#include "core/json_text.h"
#include "net/request_session.h"

namespace brontel::api {

using net::QueryParams;
using net::RequestOptions;
using net::RequestSession;
using net::Response;

// A result and whether the server said "ok" (HTTP 200 and code "ok").
struct ValueOk {
  Json value;
  bool ok = false;
};

class BaseBackendApi {
 public:
  explicit BaseBackendApi(RequestSession& session = net::req()) : session_(&session) {}

  RequestSession& session() const { return *session_; }

 protected:
  RequestSession& req() const { return *session_; }

 private:
  RequestSession* session_;
};

// {"filter": JSON text of `filter`}.
QueryParams filter_param(const Json& filter);

// Options with only query parameters, or only a JSON body.
RequestOptions with_params(QueryParams params);
RequestOptions with_body(const Json& body);
RequestOptions with_body(const JsonObject& body);
// Query parameters of a long listing whose body is read only as JSON: it is
// parsed while it arrives.
RequestOptions listing_params(QueryParams params);

// Query parameters of a long listing kept as text, with these fields of
// each record picked out (see RequestOptions::listing_fields).
RequestOptions text_listing_params(QueryParams params, const JsonListing::PickedNames& fields,
                                   JsonListing::RecordObserver observer = nullptr);

// ok: (data, true); otherwise (the whole body, false).
ValueOk data_or_body(const Response& response);
// (the whole body, ok).
ValueOk body_and_ok(const Response& response);

}  // namespace brontel::api
