#pragma once
// Tasks: listing, lookup, changes, monitoring, and the remote calls that
// reach services on an agent through "/proxy/call".
#include <cstdint>
#include <optional>
#include <string>

#include "api/api_base.h"

namespace brontel::api {

// Time limit of the measurement query.
inline constexpr double kMeasurementTimeoutSeconds = 3;

class TaskApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;

  Json get_all_tasks() const;
  // The same listing kept as text, with these fields of each task picked out.
  std::shared_ptr<const JsonListing> task_listing(const JsonListing::PickedNames& fields) const;
  Json filter_tasks_by_name(const std::string& name, long long limit = 20, long long skip = 0) const;
  Json list_heartbeat_tasks() const;
  // The task named exactly `task_name` (null when none).
  Json get_task_by_name(const std::string& task_name) const;
  std::optional<std::string> get_task_id_by_name(const std::string& task_name) const;
  // `data` on HTTP 200 whatever the code; null otherwise.
  Json get_task_by_id(const std::string& task_id) const;
  Json get_task_relations(const std::string& task_id) const;

  // Creates the task; a name already taken turns it into an update of that task.
  ValueOk create_task(const JsonObject& task) const;
  ValueOk update_task(const JsonObject& task) const;
  ValueOk confirm_task(const std::string& task_id, const JsonObject& task) const;
  ValueOk start_task(const std::string& task_id) const;
  bool stop_task(const std::string& task_id, bool force = false) const;
  bool reset_task(const std::string& task_id) const;
  bool delete_task(const std::string& task_id) const;
  ValueOk copy_task(const std::string& task_id) const;
  ValueOk rename_task(const std::string& task_id, const std::string& new_name) const;

  // `data` when ok, null otherwise; a time-out throws RequestTimeout.
  Json get_task_measurement(const std::string& task_id, const std::string& task_record_id) const;
  // `level` is one word or a list of words.
  ValueOk get_task_logs(const Json& level, const Json& limit, const std::string& task_id,
                        const std::string& task_record_id, const Json& start, const Json& end) const;

  ValueOk model_deduction(const Json& node_id, const Json& connection_id, const Json& node_config) const;
  ValueOk task_preview(const Json& task) const;
  Json preview_task(const Json& connection_id, const Json& table_name) const;

  // The path of the name lookup: "/Task?filter=" and the escaped filter.
  static std::string task_by_name_path(const std::string& task_name);
  static Json measurement_body(const std::string& task_id, const std::string& task_record_id, std::int64_t now_ms);
};

}  // namespace brontel::api
