#pragma once
// Data verification tasks ("/Inspects") and their results.
#include <string>

#include "api/api_base.h"

namespace brontel::api {

// Every result is (the whole body, ok).
class DataVerifyApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  ValueOk create_data_verify(const Json& data_verify) const;
  ValueOk update_data_verify(const std::string& data_verify_id, const Json& status) const;
  ValueOk get_data_verify_results(const std::string& data_verify_id) const;
  ValueOk delete_data_verify(const std::string& data_verify_id) const;
};

}  // namespace brontel::api
