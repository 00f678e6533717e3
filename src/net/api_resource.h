#pragma once
// A path-bound resource: every method sends through a session (`req` by
// default) and returns response_json of the answer.
#include <optional>
#include <string>

#include "net/request_session.h"

namespace brontel::net {

class Api {
 public:
  explicit Api(std::string url, RequestSession& session = req()) : url_(std::move(url)), session_(&session) {}
  virtual ~Api() = default;

  Json get(const std::string& id, RequestOptions options = {});
  Json put(const std::string& id, RequestOptions options = {});
  Json post(Json data, const std::optional<std::string>& url_after = std::nullopt, RequestOptions options = {});
  Json del(const std::string& id, Json data, RequestOptions options = {});
  Json list(RequestOptions options = {});
  Json patch(Json data, const std::optional<std::string>& url_after = std::nullopt, RequestOptions options = {});

  const std::string& url() const { return url_; }
  void set_url(std::string url) { url_ = std::move(url); }

 private:
  std::string url_;
  RequestSession* session_;
};

// The pipeline check: POST {"id": task id}.
class InspectApi : public Api {
 public:
  explicit InspectApi(RequestSession& session = req()) : Api("/task/auto-inspect-totals", session) {}
};

}  // namespace brontel::net
