/*
 * Builds, starts and follows a task on the platform that compares a flow's source tables with its
 * target tables. Saving copies the job's stored document, works out which of its two nodes is the
 * source, pairs the source tables that have a primary key with target tables and sends the result.
 * The id that comes back is what later requests need, so save() comes before starting, polling and
 * deleting. Starting remembers the newest result record, which lets the wait tell a new run from
 * an older one.
 */
#include "verify/data_verify.h"

#include <algorithm>
#include <utility>

#include "api/data_verify_api.h"
#include "api/metadata_instance_api.h"
#include "config/signin.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/uuid.h"
#include "core/waits.h"
#include "net/response.h"
#include "pipeline/nodes/node.h"

namespace brontel::verify {
namespace {

using pipeline::text_field;

// Who created the task, for the platform's records: the client signs in
// with an access code and has no address of its own.
constexpr const char* kCreateUser = "zib@brontel.local";
// Logged when the time runs out before a run was seen; the message below is for a run that was
// seen running but did not reach "done" in time.
constexpr const char* kNeverRunning = "validation task start running timeout";
constexpr const char* kNotFinished = "validation task execution timeout";

// std::remove moves the kept characters to the front and returns their new end, and erase cuts off
// the leftover tail: "ab-cd" becomes "abcd".
std::string without_hyphens(std::string id) {
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

// The comma goes in front of a name once the text is non-empty, so {"id", "region"} gives
// "id,region", one name stays bare and an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// One half of a table task. The node supplies the connection and database type, and its name
// serves as both connectionName and nodeName; the key columns become the comma-separated
// sortColumn. Source and target halves are built alike, so a key added here appears in both.
JsonObject side(const JsonObject& node, const std::string& table, const std::vector<std::string>& key) {
  const Json name = pipeline::field_or(node, "name");
  return JsonObject{{"fields", JsonArray()},
                    {"connectionId", pipeline::field_or(node, "connectionId")},
                    {"connectionName", name},
                    {"sortColumn", joined(key)},
                    {"table", table},
                    {"nodeId", pipeline::field_or(node, "id")},
                    {"nodeName", name},
                    {"databaseType", pipeline::field_or(node, "databaseType")},
                    {"isFilter", false},
                    {"conditions", JsonArray()},
                    {"enableCustomCommand", false}};
}

// Both alarms share the lambda's settings and differ in their key; only the count alarm gets
// params added afterwards.
JsonArray alarm_settings() {
  const auto alarm = [](const char* key) {
    return JsonObject{{"type", "INSPECT"}, {"open", true},   {"key", key},
                      {"sort", 0},         {"notify", JsonArray{"SYSTEM", "EMAIL"}}, {"interval", 0}};
  };
  JsonObject count_error = alarm("INSPECT_COUNT_ERROR");
  count_error["params"] = JsonObject{{"maxDifferentialRows", 0}};
  return JsonArray{alarm("INSPECT_TASK_ERROR"), std::move(count_error)};
}

// The table names a node carries: a list under "tableNames", one name
// there as text (a single-table node), or its "tableName".
std::vector<std::string> table_names(const JsonObject& node) {
  // A list under "tableNames" wins even when it is empty, and its entries that are not text are
  // dropped. "tableName" is read only when there is no list and no non-empty text under
  // "tableNames", so an empty result means the node names no table.
  std::vector<std::string> names;
  const Json* listed = pipeline::find_field(node, "tableNames");
  if (listed != nullptr && listed->is_array()) {
    for (const Json& name : listed->get_array()) {
      if (name.is_string()) names.emplace_back(name.get_string());
    }
    return names;
  }
  std::string single = listed != nullptr && listed->is_string() ? std::string(listed->get_string()) : "";
  if (single.empty()) single = text_field(node, "tableName");
  if (!single.empty()) names.push_back(std::move(single));
  return names;
}

// True when at least one edge has this node as its "source". A document without an edge list gives
// false, which sends the caller to its other way of finding the source.
bool leaves_an_edge(const Json& dag, const std::string& node_id) {
  const Json* edges = net::find_path(dag, {"edges"});
  if (edges == nullptr || !edges->is_array()) return false;
  return std::any_of(edges->get_array().begin(), edges->get_array().end(), [&](const Json& edge) {
    return edge.is_object() && text_field(edge.get_object(), "source") == node_id;
  });
}

// The records of a result listing: its items, or the list itself.
JsonArray records_of(const Json& body) {
  // With {"data": {"items": [...]}} the pointer moves on to the items, with {"data": [...]} it
  // stays on the list. An object without items makes it null, so that case and other shapes end as
  // an empty array.
  const Json* data = net::find_path(body, {"data"});
  if (data != nullptr && data->is_object()) data = data->get_object().if_contains("items");
  return data != nullptr && data->is_array() ? data->get_array() : JsonArray();
}

std::string status_of(const JsonObject& record) { return text_field(record, "status"); }

// Which run a result record stands for: its id, else the record itself.
std::string run_of(const JsonObject& record) {
  const std::string id = text_field(record, "id");
  return id.empty() ? to_json_text(record) : id;
}

}  // namespace

// Looks up the table's id first, then reads its field records. An unknown table and a field
// listing that is not an array both give an empty key, the same answer as for a table without a
// primary key, so callers cannot tell these apart.
std::vector<std::string> get_table_pk(const std::string& connection_id, const std::string& table_name) {
  const api::MetadataInstanceApi metadata;
  const std::optional<std::string> table_id = metadata.get_table_id(table_name, connection_id);
  std::vector<std::string> key;
  if (!table_id) return key;
  const Json fields = metadata.get_fields_value(*table_id);
  if (!fields.is_array()) return key;
  for (const Json& field : fields.get_array()) {
    const Json* primary = net::find_path(field, {"primaryKey"});
    // Only a real boolean true counts; a missing flag or one of another type leaves the field out
    // of the key.
    if (primary == nullptr || !primary->is_bool() || !primary->get_bool()) continue;
    key.push_back(text_field(field.get_object(), "field_name"));
  }
  return key;
}

// Returns copies of the two nodes, so the result does not depend on the task document staying
// alive. With nodes n1 and n2 and an edge whose source is n2, the first test fails, the second
// succeeds, the fallback is skipped and n2 becomes the source. Without edges, n1 is the source
// unless only n2 has "tableNames".
std::optional<VerifiedSides> verified_sides(const JsonObject& task_document) {
  const Json dag = pipeline::field_or(task_document, "dag");
  const Json* nodes = net::find_path(dag, {"nodes"});
  if (nodes == nullptr || !nodes->is_array() || nodes->get_array().size() != 2) return std::nullopt;
  const JsonArray& pair = nodes->get_array();
  if (!pair[0].is_object() || !pair[1].is_object()) return std::nullopt;
  const JsonObject& first = pair[0].get_object();
  const JsonObject& second = pair[1].get_object();
  // The edge says which way the data goes; without one, the node that
  // names its tables is the source, as a database copy's source does.
  bool first_is_source = leaves_an_edge(dag, text_field(first, "id"));
  if (!first_is_source && !leaves_an_edge(dag, text_field(second, "id"))) {
    first_is_source = first.contains("tableNames") || !second.contains("tableNames");
  }
  VerifiedSides sides{first_is_source ? first : second, first_is_source ? second : first, {}, std::nullopt};
  sides.tables = table_names(sides.source);
  // Another table name is taken only from a target of type "table" that names exactly one table.
  // In the other cases target_table stays empty and each source table is compared with the target
  // table of the same name.
  if (text_field(sides.target, "type") == "table") {
    const std::vector<std::string> target_tables = table_names(sides.target);
    if (target_tables.size() == 1) sides.target_table = target_tables.front();
  }
  return sides;
}

// Makes one entry in "tasks" for each source table with a primary key, so the list can be shorter
// than sides.tables. The lookup is passed in as a function pointer, which lets a caller supply
// keys without asking the server. It is called once for the source and, for tables that are kept,
// once more for the target.
JsonObject verification_document(const std::string& flow_id, const std::string& flow_name, const std::string& mode,
                                 const std::string& user_id, const VerifiedSides& sides,
                                 PrimaryKeyLookup primary_key) {
  const std::string source_connection = text_field(sides.source, "connectionId");
  const std::string target_connection = text_field(sides.target, "connectionId");
  JsonArray tasks;
  for (const std::string& table : sides.tables) {
    const std::vector<std::string> source_key = primary_key(source_connection, table);
    if (source_key.empty()) {
      log_file_warn("table {} has no primary key, skip data verify", table);
      continue;
    }
    // The target key is looked up under the target's own table name: source "orders" with
    // target_table "orders_copy" asks the target connection for "orders_copy".
    const std::string target_table = sides.target_table.value_or(table);
    tasks.emplace_back(JsonObject{{"taskId", without_hyphens(uuid4())},
                                  {"fullMatch", true},
                                  {"script", ""},
                                  {"showAdvancedVerification", false},
                                  {"source", side(sides.source, table, source_key)},
                                  {"target", side(sides.target, target_table,
                                                  primary_key(target_connection, target_table))},
                                  {"webScript", ""}});
  }
  return JsonObject{{"flowId", flow_id},
                    {"lastUpdBy", user_id},
                    {"createUser", kCreateUser},
                    {"agentTags", JsonArray{"private"}},
                    {"scheduleTimes", 0},
                    {"name", flow_name + " - 校验"},
                    {"mode", "manual"},
                    {"inspectMethod", mode},
                    {"inspectDifferenceMode", "All"},
                    {"platformInfo", JsonObject{{"agentType", "private"}}},
                    {"limit", JsonObject{{"keep", 100}}},
                    {"enabled", true},
                    {"status", "waiting"},
                    {"lastStartTime", 0},
                    {"byFirstCheckId", ""},
                    {"browserTimezoneOffset", 0},
                    {"cdcDuration", 0},
                    {"alarmSettings", alarm_settings()},
                    {"user_id", user_id},
                    {"tasks", std::move(tasks)}};
}

// Checks the mode first, then that the job has a stored task, and copies its id. Either failure
// throws InvalidValue, so a constructed object has a known mode and a flow id.
DataVerify::DataVerify(std::weak_ptr<job::JobPipeline> pipeline, std::shared_ptr<job::Job> job,
                       std::string flow_name, std::string mode)
    : pipeline_(std::move(pipeline)), job_(std::move(job)), flow_name_(std::move(flow_name)), mode_(std::move(mode)) {
  if (std::find(std::begin(kVerifyModes), std::end(kVerifyModes), mode_) == std::end(kVerifyModes)) {
    throw InvalidValue("verify mode must be one of row_count, field, jointField or hash (VerifyMode), not " + mode_);
  }
  // The job's id is read under the job's guard, since other threads may be using the job. Without
  // a job there is nothing to lock, and the empty Held stands in until the check below throws.
  const auto held = job_ ? job_->guard().hold() : ObjectGuard::Held();
  if (!job_ || !job_->id()) {
    throw InvalidValue("flow " + flow_name_ + " has no task on the server yet: save() or start() it before verify()");
  }
  flow_id_ = *job_->id();
}

// Has three outcomes: none when the task does not have two nodes, false when the server gives no
// usable id, true when id_ is set. The first two also record a reason, which created() repeats
// when a later operation is tried too early.
std::optional<bool> DataVerify::save() {
  JsonObject task;
  {
    // The inner block releases the job's guard as soon as the document is copied, so this hold
    // does not last through the key lookups and the create request.
    const auto held = job_->guard().hold();
    task = job_->document();
  }
  const std::optional<VerifiedSides> sides = verified_sides(task);
  if (!sides) {
    log_file_warn("{}", "data verify nodes length must be 2");
    not_created_because_ = "it compares a flow of one source and one target, without stages between them";
    return std::nullopt;
  }
  const std::string user_id = Credentials().record().user_id;
  const api::ValueOk created = api::DataVerifyApi().create_data_verify(
      verification_document(flow_id_, flow_name_, mode_, user_id, *sides));
  const Json* id = net::find_path(created.value, {"data", "id"});
  // An accepted request is not enough: the reply must also carry data.id as text, because the
  // later requests are addressed with it.
  if (!created.ok || id == nullptr || !id->is_string()) {
    log_file_warn("{}", "create data verify task failed");
    not_created_because_ = "the server refused to create it";
    console_write(to_py_str(created.value) + "\n");
    return false;
  }
  id_ = std::string(id->get_string());
  // Clears the reason of an earlier failed save, so that after a deletion created() asks for
  // save() instead of repeating it.
  not_created_because_.clear();
  return true;
}

// Guards the operations that dereference id_. The message gives the reason the last save failed if
// there is one, otherwise it asks for save() before the named operation.
bool DataVerify::created(std::string_view operation) const {
  if (id_) return true;
  if (!not_created_because_.empty()) {
    log_warn("the verification of {} is not on the server: {}", flow_name_, not_created_because_);
  } else {
    log_warn("the verification of {} is not on the server: save() it before {}()", flow_name_,
             std::string(operation));
  }
  return false;
}

bool DataVerify::start() {
  if (!created("start")) return false;
  // The newest record has to be read before the run is scheduled; read afterwards, it could
  // already be the new run's, and wait_finish would then take that run for an earlier one. An
  // empty text means there was no earlier record, so the first finished one counts as new.
  const std::optional<JsonObject> before = latest_result();
  run_before_start_ = before ? run_of(*before) : "";
  return api::DataVerifyApi().update_data_verify(*id_, "scheduling").ok;
}

JsonArray DataVerify::fetch_results() const {
  const api::ValueOk results = api::DataVerifyApi().get_data_verify_results(*id_);
  return results.ok ? records_of(results.value) : JsonArray();
}

// Relies on the server listing the newest record first. A failed request, an empty list and a
// first entry that is not an object all give none.
std::optional<JsonObject> DataVerify::latest_result() const {
  const JsonArray records = fetch_results();
  if (records.empty() || !records.front().is_object()) return std::nullopt;
  return records.front().get_object();
}

JsonArray DataVerify::result() const {
  if (!created("result")) return {};
  return fetch_results();
}

std::optional<JsonObject> DataVerify::last_result() const {
  if (!created("last_result")) return std::nullopt;
  return latest_result();
}

// Null stands both for a verification that is not on the server, which is also warned about, and
// for one without results yet.
Json DataVerify::status() const {
  if (!created("status")) return nullptr;
  const std::optional<JsonObject> latest = latest_result();
  if (!latest) return nullptr;
  return pipeline::field_or(*latest, "status");
}

// Polls in two phases, first until a run is seen, then until it is done, and returns false when
// time runs out. If start() was not called on this object, run_before_start_ is unset and a "done"
// record found in the first phase is not trusted, since it may belong to an earlier run.
bool DataVerify::wait_finish(double t) {
  if (!created("wait_finish")) return false;
  // Both phases share this one deadline: with t = 100 and a run first seen after 30 seconds, about
  // 70 seconds are left for it to finish.
  const auto deadline = clock::deadline_after(clock::checked_seconds(t, "t"));
  const auto out_of_time = [&] { return clock::Steady::now() > deadline; };
  // A run may finish between two polls: a finished record that was not
  // there when this object started the run is this run's end.
  const auto finished_unseen = [&](const JsonObject& latest) {
    return status_of(latest) == "done" && run_before_start_ && run_of(latest) != *run_before_start_;
  };
  while (true) {
    if (out_of_time()) {
      log_error("{}", kNeverRunning);
      return false;
    }
    const std::optional<JsonObject> latest = latest_result();
    if (latest && finished_unseen(*latest)) return true;
    if (latest && status_of(*latest) == "running") break;
    sleep_interruptibly(1);
  }
  log_line(LogLevel::kInfo, false, "{}", "validation task start running");
  while (true) {
    if (out_of_time()) {
      log_error("{}", kNotFinished);
      return false;
    }
    // The record was fetched a moment ago, so this phase sleeps before asking again. A status
    // other than "done" just keeps the loop going until the deadline.
    sleep_interruptibly(1);
    const std::optional<JsonObject> latest = latest_result();
    if (latest && status_of(*latest) == "done") return true;
  }
}

bool DataVerify::last_pass() {
  wait_finish();
  const std::optional<JsonObject> latest = latest_result();
  return latest && text_field(*latest, "result") == "passed";
}

// The id is dropped only after the server accepted the deletion, so a refused one can be tried
// again. Afterwards created() treats the object as not saved.
bool DataVerify::delete_task() {
  if (!created("delete")) return false;
  if (!api::DataVerifyApi().delete_data_verify(*id_).ok) return false;
  id_.reset();
  return true;
}

// The pipeline's guard is held throughout, because job is a reference to the pipeline's own
// pointer and keep_verification changes the pipeline. An unknown mode makes the constructor throw
// InvalidValue out of here.
std::shared_ptr<DataVerify> verify_pipeline(const flow::PipelinePtr& pipeline, const std::string& mode) {
  const auto held = pipeline->guard().hold();
  const std::shared_ptr<job::Job>& job = pipeline->job();
  if (!job || !job->id()) {
    log_warn("flow {} has no task on the server yet: save() or start() it before verify()", pipeline->name());
    return nullptr;
  }
  auto verification = std::make_shared<DataVerify>(pipeline, job, pipeline->name(), mode);
  // The outcome is not checked: a verification that could not be created is still kept and
  // returned, and its later operations log the reason.
  verification->save();
  pipeline->keep_verification(verification);
  return verification;
}

}  // namespace brontel::verify
