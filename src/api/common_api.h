#pragma once
// Account, agents, connector types, the hosted default sink, log collectors,
// share caches and external storages.
#include <optional>
#include <string>

#include "api/api_base.h"

namespace brontel::api {

struct LoginResult {
  std::string token;
  std::string user_id;
};

struct UserInfo {
  std::optional<std::string> username;  // none when the user list lacks the user
};

class LoginApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  // POST /users/generatetoken; none (after a warning) unless HTTP 200.
  std::optional<LoginResult> login(const std::string& access_code) const;
  // GET /users; none (after a warning) unless HTTP 200.
  std::optional<UserInfo> get_user_info(const std::string& token, const std::string& user_id) const;
};

class MdbInstanceAssignedApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_mdb_instance_assigned() const;
  Json create_mdb_instance_assigned() const;
};

class AgentApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_all_agents() const;
  Json get_running_agents() const;
  ValueOk get_agent_count() const;
};

class DatabaseTypesApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_all_connectors() const;
};

class LogCollectorApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_all_log_collectors() const;
};

class ShareCacheApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_all_share_caches() const;
  Json create_share_cache(const Json& data) const;
};

class ExternalStorageApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  ValueOk get_all_external_storages() const;
  ValueOk create_external_storage(const Json& data) const;
};

// The text that a value shows in Python: texts as they are, others as JSON.
std::string text_of(const Json& value);

}  // namespace brontel::api
