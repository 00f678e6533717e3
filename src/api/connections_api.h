#pragma once
// Connections as the catalogue and the connection handle read them.
#include <optional>
#include <string>

#include "api/api_base.h"

namespace brontel::api {

class ConnectionsApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_connections(long long limit = 10000, long long skip = 0) const;
  // The same listing kept as text, with these fields of each connection picked out.
  std::shared_ptr<const JsonListing> connection_listing(const JsonListing::PickedNames& fields,
                                                        long long limit = 10000) const;
  Response save_connection(const Json& connection) const;
  Response delete_connection(const std::string& connection_id) const;
  Json list_connections() const;
  // By id when one is given and non-empty, else by name; null when none.
  Json get_connection(const std::optional<std::string>& connection_id,
                      const std::optional<std::string>& connection_name) const;
  Json get_connection_by_id(const std::string& connection_id) const;
};

}  // namespace brontel::api
