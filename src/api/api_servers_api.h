#pragma once
// Published data APIs ("/Modules").
#include <string>

#include "api/api_base.h"

namespace brontel::api {

class ApiServersApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_all_api_servers() const;
  ValueOk publish(const std::string& base_path, const Json& db, const Json& table, const Json& fields) const;
  ValueOk publish_with_payload(const Json& payload) const;
  ValueOk update_with_payload(const Json& payload) const;
  ValueOk activate(const Json& id, const Json& tablename) const;
  ValueOk unpublish(const Json& id, const Json& tablename) const;
  ValueOk delete_api_server(const std::string& id) const;

  // The document that publishes `table` of connection `db` under /api/v1/base_path.
  static Json publish_document(const std::string& base_path, const Json& db, const Json& table, const Json& fields);
};

}  // namespace brontel::api
