#pragma once
// Connections as the connection builder reads and changes them.
#include <string>

#include "api/api_base.h"

namespace brontel::api {

class DataSourceApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  ValueOk get_all_data_sources(long long limit = 20, long long skip = 0) const;
  Json get_all_data_sources_ignore_error(long long limit = 20, long long skip = 0) const;
  ValueOk filter_data_sources(const std::string& query, long long limit = 20, long long skip = 0) const;
  Json filter_data_sources_ignore_error(const std::string& query, long long limit = 20, long long skip = 0) const;
  // (null, false) without a request when the record has no id.
  ValueOk update_data_source(const Json& data_source) const;
  ValueOk create_data_source(const Json& data_source) const;
  ValueOk delete_data_source(const std::string& data_source_id) const;
  ValueOk get_data_source(const std::string& data_source_id) const;

  // The builder's filter: newest first, without schemas and system connections,
  // with a case-insensitive name pattern when `query` is given.
  static Json builder_filter(long long limit, long long skip, const std::string* query);
};

}  // namespace brontel::api
