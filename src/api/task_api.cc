/*
 * Lists, finds, creates, changes and runs tasks, and fetches their measurements, logs and
 * previews. Methods build a JSON filter or body with the helpers below, send it and unwrap data
 * from the answer. Creation is the one flow with several requests: when the name is taken, it
 * looks the task up by name and updates it instead. Exact name lookup escapes the name for the
 * server's pattern and then compares the returned names itself. Failures are reported in different
 * ways, as null, an empty list or a flag, so check each method before relying on its result.
 */
#include "api/task_api.h"

#include <chrono>

#include "api/common_api.h"
#include "core/clock.h"
#include "core/text.h"
#include "net/query.h"

namespace brontel::api {
namespace {

// Turns names into the server's selection form: "id" and "name" give {"id":true,"name":true}.
JsonObject field_selection(std::initializer_list<const char*> names) {
  JsonObject fields;
  for (const char* name : names) fields[name] = true;
  return fields;
}

// Built once on first use, which C++ makes safe across threads, and shared by reference
// afterwards.
const JsonObject& full_list_fields() {
  static const JsonObject fields =
      field_selection({"syncType", "id", "name", "status", "last_updated", "createTime", "user_id", "startTime",
                       "agentId", "statuses", "type", "desc", "stats"});
  return fields;
}

// Wider than the full list's selection, with retry, schedule and sync state, but without stats.
const JsonObject& name_search_fields() {
  static const JsonObject fields = field_selection(
      {"id", "name", "status", "last_updated", "createTime", "user_id", "startTime", "agentId", "statuses", "type",
       "desc", "listtags", "syncType", "stoppingTime", "pingTime", "canForceStopping", "currentEventTimestamp",
       "crontabExpressionFlag", "crontabExpression", "crontabScheduleMsg", "lastStartDate", "functionRetryStatus",
       "taskRetryStatus", "shareCdcStop", "shareCdcStopMessage", "taskRetryStartTime", "errorEvents", "syncStatus",
       "restartFlag", "attrs"});
  return fields;
}

// The 31 measurement fields; snapshotTableTotal comes twice.
JsonArray measurement_fields() {
  JsonArray fields;
  for (const char* name :
       {"inputInsertTotal", "inputUpdateTotal", "inputDeleteTotal", "inputDdlTotal", "inputOthersTotal",
        "outputInsertTotal", "outputUpdateTotal", "outputDeleteTotal", "outputDdlTotal", "outputOthersTotal",
        "tableTotal", "createTableTotal", "snapshotTableTotal", "initialCompleteTime", "sourceConnection",
        "targetConnection", "snapshotDoneAt", "snapshotRowTotal", "snapshotInsertRowTotal", "inputQps", "outputQps",
        "currentSnapshotTableRowTotal", "currentSnapshotTableInsertRowTotal", "replicateLag", "snapshotStartAt",
        "snapshotTableTotal", "currentEventTimestamp", "snapshotDoneCost", "outputQpsMax", "outputQpsAvg",
        "lastFiveMinutesQps"}) {
    fields.emplace_back(name);
  }
  return fields;
}

// The batch endpoints take the id under taskIds; the callers here pass a single task.
QueryParams task_ids(const std::string& task_id) { return {{"taskIds", Json(task_id)}}; }

// The args are positional, so their order must match what the named method expects.
Json proxy_call_body(const char* class_name, const char* method, JsonArray args) {
  return JsonObject{{"className", class_name}, {"method", method}, {"args", std::move(args)}};
}

}  // namespace

namespace {

// Shared by both full listings so that they cover the same tasks, at most 10000 of them, with a
// reduced set of fields.
QueryParams all_tasks_filter() { return filter_param(JsonObject{{"limit", 10000}, {"fields", full_list_fields()}}); }

}  // namespace

Json TaskApi::get_all_tasks() const {
  return req().get("/Task", listing_params(all_tasks_filter())).require({"data", "items"});
}

std::shared_ptr<const JsonListing> TaskApi::task_listing(const JsonListing::PickedNames& fields) const {
  const Response response = req().get("/Task", text_listing_params(all_tasks_filter(), fields));
  // Called only to check that data.items exists before the text listing is returned.
  response.require({"data", "items"});
  return response.listing();
}

// The name is a case-insensitive pattern, so several tasks may match; limit and skip page through
// them. A failed answer gives an empty list.
Json TaskApi::filter_tasks_by_name(const std::string& name, long long limit, long long skip) const {
  const Json filter = JsonObject{{"order", "last_updated DESC"},
                                 {"limit", limit},
                                 {"fields", name_search_fields()},
                                 {"skip", skip},
                                 {"where", JsonObject{{"name", JsonObject{{"like", name}, {"options", "i"}}}}}};
  const Response response = req().get("/Task", with_params(filter_param(filter)));
  return response.ok() ? response.require({"data", "items"}) : Json(JsonArray());
}

Json TaskApi::list_heartbeat_tasks() const {
  const Json filter = JsonObject{{"order", "createTime DESC"},
                                 {"limit", 1000},
                                 {"skip", 0},
                                 {"where", JsonObject{{"syncType", "connHeartbeat"}}}};
  return req().get("/Task", with_params(filter_param(filter))).require({"data", "items"});
}

std::string TaskApi::task_by_name_path(const std::string& task_name) {
  // JSON text without blanks, then escaped so that ".", "(" and ")" match
  // themselves in the server's pattern.
  const std::string name_text = to_json_text(Json(task_name));
  // The filter is put together as text because its exact form matters; apart from the name it
  // holds no dots or parentheses, so the replacements below touch the name alone.
  const std::string filter = R"({"where":{"name":{"like":)" + name_text + "}}}";
  std::string encoded = net::percent_encode(filter, "_-~.()");
  // The backslashes go in already encoded, after percent_encode, so their percent signs are not
  // encoded again. JSON needs two of them to yield one: "a.b" is sent as a%5C%5C.b, decoded to
  // a\\.b and read from JSON as the pattern a\.b.
  encoded = replace_all(std::move(encoded), ".", "%5C%5C.");
  encoded = replace_all(std::move(encoded), "(", "%5C%5C(");
  encoded = replace_all(std::move(encoded), ")", "%5C%5C)");
  return "/Task?filter=" + encoded;
}

Json TaskApi::get_task_by_name(const std::string& task_name) const {
  const Response response = req().get(task_by_name_path(task_name));
  const Json* items = response.find({"data", "items"});
  if (items == nullptr || !items->is_array()) return nullptr;
  for (const Json& task : items->get_array()) {
    const Json* name = net::find_path(task, {"name"});
    // The pattern can also match longer names, so for "orders" a task named "orders_copy" is
    // passed over. Only an exact match is returned.
    if (name != nullptr && name->is_string() && name->get_string() == task_name) return task;
  }
  return nullptr;
}

// Gives none both when no task has this name and when the task found has no id or a null one.
std::optional<std::string> TaskApi::get_task_id_by_name(const std::string& task_name) const {
  const Json task = get_task_by_name(task_name);
  if (task.is_null()) return std::nullopt;
  const Json* id = net::find_path(task, {"id"});
  if (id == nullptr || id->is_null()) return std::nullopt;
  return text_of(*id);
}

Json TaskApi::get_task_by_id(const std::string& task_id) const {
  Response response = req().get("/Task/" + task_id);
  // A task record holds the whole graph: moved out, not copied.
  return response.status() == 200 ? std::move(response).require({"data"}) : Json(nullptr);
}

Json TaskApi::get_task_relations(const std::string& task_id) const {
  const Response response = req().post("/task-console/relations", with_body(JsonObject{{"taskId", task_id}}));
  // A failed answer gives an empty list, the same result as a task without relations.
  return response.ok() ? response.require({"data"}) : Json(JsonArray());
}

// Task records hold the whole graph: answers are moved out, not copied.
ValueOk TaskApi::create_task(const JsonObject& task) const {
  Response response = req().post("/Task", with_body(task));
  if (response.ok()) return {std::move(response).require({"data"}), true};
  // Only a taken name leads on to the update; any other failure returns the server's body for the
  // caller to inspect.
  if (response.code() != "Task.RepeatName") return {response.json(), false};
  const Json* name = task.if_contains("name");
  const auto existing = get_task_id_by_name(name != nullptr ? text_of(*name) : std::string());
  // The server said the name exists, but the exact lookup may still find nothing; then there is no
  // id to update.
  if (!existing) return {nullptr, false};
  // The caller's task is const, so the id goes into a copy. It tells the update which record to
  // change, since the PATCH path names none.
  JsonObject with_id = task;
  with_id["id"] = *existing;
  return {update_task(with_id).value, true};
}

ValueOk TaskApi::update_task(const JsonObject& task) const {
  Response response = req().patch("/Task", with_body(task));
  // The flag must be read first, because the next line moves the data out of the response.
  const bool ok = response.ok();
  return {std::move(response).require({"data"}), ok};
}

ValueOk TaskApi::confirm_task(const std::string& task_id, const JsonObject& task) const {
  Response response = req().patch("/Task/confirm/" + task_id, with_body(task));
  // On failure the data is not read at all, unlike in update_task, which requires it in both
  // cases.
  if (!response.ok()) return {nullptr, false};
  return {std::move(response).require({"data"}), true};
}

ValueOk TaskApi::start_task(const std::string& task_id) const {
  const Response response = req().put("/Task/batchStart", with_params(task_ids(task_id)));
  // The data is required even when the flag is false, so the caller gets it together with the
  // failure.
  return {response.require({"data"}), response.ok()};
}

bool TaskApi::stop_task(const std::string& task_id, bool force) const {
  QueryParams params = task_ids(task_id);
  // The flag is sent even when false. The result says whether the request succeeded, not that the
  // task has already stopped.
  params.emplace_back("force", Json(force));
  return req().put("/Task/batchStop", with_params(params)).ok();
}

bool TaskApi::reset_task(const std::string& task_id) const {
  // A reset is the server's batchRenew operation.
  return req().patch("/Task/batchRenew", with_params(task_ids(task_id))).ok();
}

bool TaskApi::delete_task(const std::string& task_id) const {
  return req().del("/Task/batchDelete", with_params(task_ids(task_id))).ok();
}

ValueOk TaskApi::copy_task(const std::string& task_id) const {
  const Response response = req().put("/Task/copy/" + task_id);
  if (!response.ok()) return {nullptr, false};
  return {response.require({"data"}), true};
}

ValueOk TaskApi::rename_task(const std::string& task_id, const std::string& new_name) const {
  const Response response = req().patch("/Task/rename/" + task_id, with_params({{"newName", Json(new_name)}}));
  // The new name travels as a query parameter, and as in start_task the data is required whatever
  // the flag says.
  return {response.require({"data"}), response.ok()};
}

// The time is passed in rather than read here, so equal arguments give an equal body.
Json TaskApi::measurement_body(const std::string& task_id, const std::string& task_record_id, std::int64_t now) {
  const JsonObject tags{{"taskId", task_id}, {"taskRecordId", task_record_id}, {"type", "task"}};
  const JsonObject samples{
      {"data", JsonObject{{"endAt", now}, {"fields", measurement_fields()}, {"tags", tags}, {"type", "instant"}}}};
  // The window is the five minutes up to now, in milliseconds: with now = 1000000 it starts at
  // 700000 and ends at 1000000. The sample inside is an instant one with the same end.
  return JsonObject{{"totalData", JsonObject{{"uri", "/api/measurement/query/v2"},
                                             {"param", JsonObject{{"startAt", now - 300000},
                                                                  {"endAt", now},
                                                                  {"samples", samples}}}}}};
}

Json TaskApi::get_task_measurement(const std::string& task_id, const std::string& task_record_id) const {
  RequestOptions options = with_body(measurement_body(task_id, task_record_id, clock::epoch_ms()));
  // This request gets its own time limit, set on the options before they are sent. A failed answer
  // gives null.
  options.timeout_seconds = kMeasurementTimeoutSeconds;
  const Response response = req().post("/measurement/batch", options);
  return response.ok() ? response.require({"data"}) : Json(nullptr);
}

ValueOk TaskApi::get_task_logs(const Json& level, const Json& limit, const std::string& task_id,
                               const std::string& task_record_id, const Json& start, const Json& end) const {
  // The server takes a list of levels, so a single "ERROR" becomes ["ERROR"], while a list passes
  // unchanged.
  const Json levels = level.is_array() ? level : Json(JsonArray{level});
  // Entries are asked for in descending order and only page 1 is read, so limit bounds all that
  // one call can return.
  const Json body = JsonObject{{"levels", levels}, {"order", "desc"},         {"page", 1},
                               {"pageSize", limit}, {"taskId", task_id},       {"taskRecordId", task_record_id},
                               {"start", start},    {"end", end}};
  const Response response = req().post("/MonitoringLogs/query", with_body(body));
  return {response.ok() ? response.require({"data"}) : Json(JsonArray()), response.ok()};
}

ValueOk TaskApi::model_deduction(const Json& node_id, const Json& connection_id, const Json& node_config) const {
  // Built by hand because this call also carries a nodeId, which proxy_call_body has no place for.
  const Json body = JsonObject{{"className", "DiscoverSchemaService"},
                               {"method", "discoverSchema"},
                               {"nodeId", node_id},
                               {"args", JsonArray{connection_id, node_config}}};
  const Response response = req().post("/proxy/call", with_body(body));
  return {response.require({"data"}), response.ok()};
}

ValueOk TaskApi::task_preview(const Json& task) const {
  // The task goes in as JSON text inside the JSON body, so it is encoded twice and arrives as a
  // string argument, not an object.
  const Json body = proxy_call_body("TaskPreviewService", "preview", JsonArray{Json(to_json_text(task)), nullptr, 1});
  const Response response = req().post("/proxy/call", with_body(body));
  return {response.require({"data"}), response.ok()};
}

Json TaskApi::preview_task(const Json& connection_id, const Json& table_name) const {
  const Json body = proxy_call_body("QueryDataBaseDataService", "getData", JsonArray{connection_id, table_name});
  // The whole answer is returned without a flag, so the caller must look into the body to tell
  // success from failure.
  return req().post("/proxy/call", with_body(body)).json();
}

}  // namespace brontel::api
