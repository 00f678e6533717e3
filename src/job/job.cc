/*
 * Binds a Job to a task the server holds, or to a new graph, and carries that task through saving,
 * starting, stopping, resetting, copying and deletion. The constructor decides which: a resolved
 * id loads the server's record into job_, otherwise the graph waits for the first save to create
 * the task and set id_. Saving builds a document from job_, the graph and setting_, creates the
 * task if there is no id, sends the graph, discovers schemas for CSV sources and then confirms;
 * the confirmed record becomes both job_ and setting_. Control methods read the status from the
 * server before they act, so a running task has to be stopped before a reset or a delete. Tasks
 * created or copied here are also entered into the client catalogue, so that later lookups by name
 * or id find them.
 */
#include "job/job.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "api/metadata_instance_api.h"
#include "api/task_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "config/signin.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "core/waits.h"
#include "net/response.h"

namespace brontel::job {
namespace {

constexpr double kBeforeStartSeconds = 3;
constexpr double kStopPollSeconds = 1;
// Together with the sleep below this bounds the waiting for one source: 10 rounds with two sleeps
// of 10 seconds each come to 200 seconds, not counting the requests.
constexpr int kSchemaDiscoveryRounds = 10;
constexpr double kSchemaDiscoverySleepSeconds = 10;
// An id of exactly this length is taken as a server id without a lookup; one of another length
// goes through the catalogue resolver.
constexpr std::size_t kTaskIdLength = 24;


// Moved out of `object`, which is not read again.
Json take_list_or_empty(Json& object, std::string_view key) {
  // A value that is not an object, or that lacks the key, gives an empty list, so the caller can
  // put the result straight into a request.
  Json* value = object.is_object() ? object.get_object().if_contains(key) : nullptr;
  return value != nullptr ? std::move(*value) : Json(JsonArray());
}

// The listing is fetched on the first use and reused afterwards. The result can still be null if
// listing filled nothing in, which is why callers test it before reading an index.
catalog::Section job_section() {
  if (!catalog::client_cache().jobs()) catalog::show_jobs(std::nullopt, true);
  return catalog::client_cache().jobs();
}

// Into the catalogue's job indexes at once, so that a pipeline made with
// the task's name binds to it: under its id, its name, and the next number.
void enter_into_catalogue(Json task) {
  (void)job_section();  // listed first when absent
  // Both fields are copied out before the move below empties `task`.
  const auto id = catalog::field_text(task, "id");
  const auto name = catalog::field_text(task, "name");
  const auto record = std::make_shared<const Json>(std::move(task));
  catalog::client_cache().change_jobs([&](catalog::IndexTriple& jobs) {
    // A task the catalogue knows (a create that became an update) keeps its number.
    const bool known = id && jobs.id_index.find(*id);
    // The three indexes share one record, so a lookup by id, name or number gives the same object.
    if (id) jobs.id_index.assign(*id, record);
    if (name) jobs.name_index.assign(*name, record);
    // The numbers are zero-based text keys, so the current size is the next free one: with entries
    // "0" to "4" the new task becomes "5". This holds as long as the numbers have no gaps.
    if (!known) jobs.number_index.assign(std::to_string(jobs.number_index.size()), record);
  });
}

// Table metadata a source node carries for previews never reaches the
// server: not in the document's graph, not in the graph update, not in the
// nodes the confirm carries at its top level.
void strip_previews(Json& envelope) {
  // An envelope without a node list is left as it is; entries that are not objects are skipped
  // rather than treated as errors.
  Json* nodes = envelope.is_object() ? envelope.get_object().if_contains("nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) return;
  for (Json& node : nodes->get_array()) {
    if (!node.is_object()) continue;
    node.get_object().erase("previewQualifiedName");
    node.get_object().erase("previewZibTable");
  }
}

void sleep_for(double seconds) { sleep_interruptibly(seconds); }

}  // namespace

// An id takes precedence over a name: when one is given but does not resolve, the name is not
// looked up and the job counts as new. Once an id is found, `dag` is ignored and graph_ stays
// null, which makes current_envelope fall back to the stored graph. A name the catalogue does not
// know becomes the name of the new job.
Job::Job(const std::optional<std::string>& name, const std::optional<std::string>& id,
         std::shared_ptr<pipeline::Dag> dag, std::weak_ptr<JobPipeline> pipeline)
    : pipeline_(std::move(pipeline)) {
  if (id && id->size() == kTaskIdLength) {
    id_ = id;
  } else if (id) {
    if (const catalog::Record record = catalog::get_signature_v("job", *id)) id_ = catalog::field_text(*record, "id");
  } else if (name) {
    const catalog::Section jobs = job_section();
    if (const catalog::Record record = jobs ? jobs->name_index.find(*name) : nullptr) {
      id_ = catalog::field_text(*record, "id");
    }
  }
  if (id_) {
    load(*id_);
    return;
  }
  graph_ = dag;
  if (!graph_) {
    // The pipeline is held weakly because it owns this job; a strong pointer here would keep both
    // alive. An expired or unset pipeline leaves graph_ null.
    if (const auto owner = pipeline_.lock()) graph_ = owner->graph();
  }
  name_ = name;
}

// Leaves early, with name_, job_type_ and job_ unset, when the catalogue does not list the id or
// the server returns no object. The id itself was set by the constructor and stays, so the job is
// still bound.
void Job::load(const std::string& id) {
  const catalog::Section jobs = job_section();
  if (!jobs || !jobs->id_index.find(id)) return;
  Json record = api::TaskApi().get_task_by_id(id);
  if (!record.is_object()) return;
  // The fields are read before `record` is moved into job_ at the end.
  name_ = catalog::field_text(record, "name");
  job_type_ = catalog::field_text(record, "syncType");
  job_ = std::move(record.get_object());
}

// Goes through the constructor for each task with an id, and that may fetch the full record, so a
// long task list can cost one further request per task. A reply that is not a list gives no jobs.
std::vector<Job> Job::list() {
  std::vector<Job> jobs;
  const Json tasks = api::TaskApi().get_all_tasks();
  if (!tasks.is_array()) return jobs;
  for (const Json& task : tasks.get_array()) {
    if (const auto id = catalog::field_text(task, "id")) jobs.emplace_back(std::nullopt, id);
  }
  return jobs;
}

const Json& Job::stored_dag() const {
  // A static null lets the method return a reference even when nothing is stored. Otherwise the
  // reference points into job_, so it must not be kept across a save, which replaces job_.
  static const Json kNone;
  const Json* dag = job_.if_contains("dag");
  return dag != nullptr ? *dag : kNone;
}

// Chooses the graph to send: the local graph if there is one, else the stored one, else an
// envelope with empty lists. The result is a separate value, so stripping previews or moving lists
// out of it does not touch job_.
Json Job::current_envelope() const {
  if (graph_) {
    Json envelope = graph_->to_dict();
    strip_previews(envelope);
    return envelope;
  }
  // A bound job that no pipeline loaded keeps the graph it has on the server.
  if (stored_dag().is_object()) return stored_dag();
  return JsonObject{{"edges", JsonArray()}, {"nodes", JsonArray()}};
}

// A bound job starts from the server's record, so fields not set here go back unchanged; syncType
// and the "edit" status are set for a new task alone. The remaining fields are overwritten on both
// paths. Settings are not applied here: save merges them on top afterwards.
JsonObject Job::build_document(std::int64_t edit_version, const Json& envelope) const {
  const Credentials credentials;
  const SystemServerConf& user = credentials.record();
  JsonObject document = id_ ? job_ : JsonObject();
  document["editVersion"] = edit_version;
  if (!id_) {
    document["syncType"] = graph_ && graph_->job_type ? Json(*graph_->job_type) : Json(nullptr);
  }
  document["name"] = name_ ? Json(*name_) : Json(nullptr);
  if (!id_) document["status"] = "edit";
  document["dag"] = envelope;
  document["user_id"] = user.user_id;
  document["customId"] = user.user_id;
  document["createUser"] = user.username;
  const Json* points = graph_ ? graph_->setting.if_contains("syncPoints") : nullptr;
  document["syncPoints"] = points != nullptr && points->is_array() ? *points : Json(JsonArray());
  document["dynamicAdjustMemoryUsage"] = true;
  document["crontabExpressionFlag"] = false;
  if (validate_config_) document["validateConfig"] = *validate_config_;
  return document;
}

// Compares nodes by id, not by count: with a, b, c stored and a, c, d to send, the answer is 1,
// for b, although both graphs have three nodes. Stored nodes without an id are not counted. The
// answer is 0 for a new job, and also after replace_stored_graph, which is how a caller allows
// nodes to be dropped.
std::size_t Job::stored_nodes_missing() const {
  if (stored_graph_replaced_) return 0;
  const Json* stored = net::find_path(stored_dag(), {"nodes"});
  if (stored == nullptr || !stored->is_array()) return 0;
  const Json envelope = current_envelope();
  const Json* sent = net::find_path(envelope, {"nodes"});
  std::unordered_set<std::string> sent_ids;
  if (sent != nullptr && sent->is_array()) {
    for (const Json& node : sent->get_array()) {
      if (const auto id = catalog::field_text(node, "id")) sent_ids.insert(*id);
    }
  }
  std::size_t missing = 0;
  for (const Json& node : stored->get_array()) {
    const auto id = catalog::field_text(node, "id");
    if (id && !sent_ids.contains(*id)) ++missing;
  }
  return missing;
}

// Returns true only after the server has confirmed the document. The order matters: the create
// supplies the id that the graph update, the schema discovery and the confirm use.
bool Job::save() {
  // Saving sends the whole graph: one that lacks stored nodes would delete
  // them on the server.
  if (const std::size_t missing = stored_nodes_missing(); missing > 0) {
    log_warn("save refused: task {} holds {} node(s) on the server that this flow does not have, and saving would "
             "delete them; load the flow with Flow({}) to change it",
             name_.value_or(id_.value_or("")), std::to_string(missing), py_str_repr(name_.value_or(id_.value_or(""))));
    return false;
  }
  // One value serves the whole document, so the rebuild in merge_settings gives the same edit
  // version as the first build. The graph update further down reads the clock anew.
  const std::int64_t edit_version = clock::epoch_ms();
  // Built once: nothing below changes the graph.
  Json envelope = current_envelope();
  JsonObject document = build_document(edit_version, envelope);
  // The settings are merged over the built fields; after a confirm they
  // hold the server's record, whose graph, name and edit version are the
  // previous save's: the current ones go back on top.
  const auto merge_settings = [&] {
    merge_into(document, setting_);
    // Before the first confirm, setting_ holds what the caller put there, and those values may
    // override the built name or graph.
    if (!confirmed_) return;
    // Built again because the merge just above has already overwritten these fields in `document`.
    const JsonObject fresh = build_document(edit_version, envelope);
    for (const char* key : {"dag", "name", "editVersion"}) document[key] = fresh.at(key);
  };
  merge_settings();
  const api::TaskApi tasks;
  if (!id_) {
    api::ValueOk created = tasks.create_task(document);
    if (!created.ok) {
      log_warn("save failed {}", to_py_str(created.value));
      return false;
    }
    // The id has to be read before the created record is moved into the catalogue.
    id_ = catalog::field_text(created.value, "id");
    document["id"] = id_ ? Json(*id_) : Json(nullptr);
    enter_into_catalogue(std::move(created.value));
  }
  merge_settings();
  // Puts the envelope's own keys, such as nodes and edges, at the top level beside "dag". Coming
  // after the settings, they win over a setting of the same name.
  merge_into(document, envelope.get_object());
  const auto owner = pipeline_.lock();
  if (owner && owner->target()) (void)api::MetadataInstanceApi().load_schema(owner->target()->id());
  // This empties the lists in `envelope`, so nothing after it may read the envelope or call
  // merge_settings, which captures it by reference.
  const JsonObject graph_update{
      {"dag", JsonObject{{"nodes", take_list_or_empty(envelope, "nodes")},
                         {"edges", take_list_or_empty(envelope, "edges")}}},
      {"editVersion", clock::epoch_ms()},
      {"id", *id_}};
  // A failed graph update goes to the log file and does not end the save; the confirm below
  // decides the result.
  if (const api::ValueOk updated = tasks.update_task(graph_update); !updated.ok) {
    log_file_warn("start failed {}", to_py_str(updated.value));
  }
  if (owner) {
    for (const auto& source : owner->sources()) {
      // The type is compared in lower case, so "CSV" and "csv" both match. Discovery edits the
      // graph in `document`, so it has to come before the confirm that sends it.
      if (ascii_lower(source->database_type()) == "csv") discover_file_schema(document, *source);
    }
  }
  api::ValueOk confirmed = tasks.confirm_task(*id_, document);
  if (!confirmed.ok || !confirmed.value.is_object()) {
    log_warn("save failed {}", confirmed.value.is_null() ? std::string("(the server did not confirm the task)")
                                                         : to_py_str(confirmed.value));
    // id_ is kept after a failed confirm, so another save updates the task already created instead
    // of creating a second one.
    return false;
  }
  job_ = std::move(confirmed.value.get_object());
  // The whole record becomes the base for later settings: config() calls made from now on are laid
  // over it, and the next save merges it back in.
  setting_ = job_;
  confirmed_ = true;
  return true;
}

// Repeats deduction, a forced change of the node and a schema read until the server reports a
// total of 1 for the source. Giving up after the last round raises nothing, so the save goes on to
// its confirm. The schema found is written into the graph inside `document`, which the caller then
// sends. It needs id_ to be set.
void Job::discover_file_schema(JsonObject& document, const pipeline::Source& source) const {
  const api::TaskApi tasks;
  const api::MetadataInstanceApi metadata;
  const auto dag_nodes = [&]() -> JsonArray* {
    Json* nodes = document["dag"].is_object() ? document["dag"].get_object().if_contains("nodes") : nullptr;
    return nodes != nullptr && nodes->is_array() ? &nodes->get_array() : nullptr;
  };
  // Searches on each call and returns a pointer into `document`, so writes through it change the
  // graph that is sent. Null means that the graph has no node with the source's id.
  const auto node_in_document = [&]() -> JsonObject* {
    JsonArray* nodes = dag_nodes();
    if (nodes == nullptr) return nullptr;
    for (Json& node : *nodes) {
      if (const Json* id = net::find_path(node, {"id"});
          id != nullptr && id->is_string() && id->get_string() == source.id()) {
        return &node.get_object();
      }
    }
    return nullptr;
  };
  for (int round = 0; round < kSchemaDiscoveryRounds; ++round) {
    // Works on a copy, so adding nodeId does not alter the source's own settings. A missing or
    // non-object nodeConfig counts as empty.
    JsonObject node_config = source.setting().contains("nodeConfig") && source.setting().at("nodeConfig").is_object()
                                 ? source.setting().at("nodeConfig").get_object()
                                 : JsonObject();
    node_config["nodeId"] = source.id();
    (void)tasks.model_deduction(Json(source.id()), Json(source.connection_id()), Json(node_config));
    if (JsonObject* node = node_in_document()) {
      // The table name is kept here because the node goes to the server twice: once with a
      // substitute name and once with this one put back, with a pause after each update. Leaving
      // out the second half would leave the substitute in the graph that gets confirmed.
      const Json remembered = node->contains("tableName") ? node->at("tableName") : Json(nullptr);
      (*node)["tableName"] = "orvane";
      JsonObject body{{"editVersion", clock::epoch_ms()}, {"id", *id_}, {"dag", document["dag"]}};
      (void)tasks.update_task(body);
      sleep_for(kSchemaDiscoverySleepSeconds);
      (*node)["tableName"] = remembered;
      // `body` holds its own copy of the graph, so restoring the name in `document` is not enough;
      // the graph has to be copied in again.
      body["dag"] = document["dag"];
      (void)tasks.update_task(body);
      sleep_for(kSchemaDiscoverySleepSeconds);
    }
    const Json schemas = metadata.load_schema(source.id());
    // The first schema entry alone is used; an empty or non-list reply leaves the node's schema as
    // it was.
    const Json* first = schemas.is_array() && !schemas.get_array().empty() ? &schemas.get_array()[0] : nullptr;
    const Json* fields = first != nullptr ? net::find_path(*first, {"fields"}) : nullptr;
    if (fields != nullptr && fields->is_array()) {
      JsonArray schema;
      for (const Json& field : fields->get_array()) {
        const auto value = [&](const char* key) {
          const Json* found = net::find_path(field, {key});
          return found != nullptr ? *found : Json(nullptr);
        };
        // Renames the server's field keys to those the node uses. A field with field_name "id",
        // data_type "STRING" and primaryKey true becomes label "id", value "id", type "STRING" and
        // isPrimaryKey true; a key it lacks, such as unique, becomes null.
        schema.push_back(JsonObject{{"indicesUnique", value("unique")},
                                    {"isPrimaryKey", value("primaryKey")},
                                    {"label", value("field_name")},
                                    {"zibType", value("zibType")},
                                    {"type", value("data_type")},
                                    {"value", value("field_name")}});
      }
      // An empty field list does not overwrite a schema the node already has.
      if (!schema.empty()) {
        if (JsonObject* node = node_in_document()) (*node)["schema"] = std::move(schema);
      }
      (void)tasks.update_task(JsonObject{{"editVersion", clock::epoch_ms()}, {"id", *id_}, {"dag", document["dag"]}});
    }
    const Json page = metadata.schema_page(source.id());
    const Json* total = net::find_path(page, {"total"});
    if (total != nullptr && py_equals(*total, Json(1))) return;
    log_file_warn("discover schema failed for {} times, retrying, most 10 times", round);
  }
}

// Uses the given record if there is one and otherwise asks the server. Null can mean two things:
// the record could not be read, which logs a warning, or the record has no status, which does not.
Json Job::status(const std::optional<Json>& record, bool quiet) const {
  const Json read = record ? *record : fetch_record();
  if (read.is_null()) {
    log_warn("failed to get job status");
    return nullptr;
  }
  const Json* status = net::find_path(read, {"status"});
  const Json value = status != nullptr ? *status : Json(nullptr);
  if (!quiet) log_info("job status is: {}", to_py_str(value));
  return value;
}

Json Job::status_text() const { return status(std::nullopt, true); }

// Saves first when the job has no id or its record shows no status. A task that is running,
// scheduled or waiting to run counts as started and gives true without a request to start it.
bool Job::start(bool quiet) {
  const Json record = fetch_record();
  const Json* has_status = net::find_path(record, {"status"});
  if (!id_ || has_status == nullptr) {
    if (!save()) {
      log_file_warn("job {} save failed.", to_py_str(name_ ? Json(*name_) : Json(nullptr)));
      return false;
    }
  }
  // Read again rather than taken from `record`, since the save above may have created or changed
  // the task.
  const Json current = status_text();
  if (status_in(current, {"running", "scheduled", "wait_run"})) {
    if (!quiet)
      log_warn("Task {} status is {}, need not start", to_py_str(name_ ? Json(*name_) : Json()), to_py_str(current));
    return true;
  }
  if (!id_) {
    log_file_warn("save job fail");
    return false;
  }
  sleep_for(kBeforeStartSeconds);
  const api::ValueOk started = api::TaskApi().start_task(*id_);
  if (!started.ok) {
    if (!quiet) log_warn("{}", "Task start failed");
    return false;
  }
  // An accepted request can still carry a refusal: the first entry of the reply may hold the
  // schedule limit code. Testing `ok` alone would report such a start as successful. This warning
  // is logged even when quiet.
  if (started.value.is_array() && !started.value.get_array().empty()) {
    const Json& first = started.value.get_array()[0];
    const Json* code = net::find_path(first, {"code"});
    if (code != nullptr && code->is_string() && code->get_string() == "Task.ScheduleLimit") {
      const Json* message = net::find_path(first, {"message"});
      log_warn("{}", message != nullptr && !message->is_null() ? to_py_str(*message) : "Schedule limit reached");
      return false;
    }
  }
  if (!quiet) log_info("{}", "Task start succeed");
  return true;
}

// Stops a task whose status is "running" and waits up to about `seconds` for it to end. With sync,
// it waits for "stop", "wait_run" or "error"; without it, "stopping" is enough. False means that
// the task was not running, has no id or did not end in time.
bool Job::stop(double seconds, bool sync, bool quiet, bool force) {
  const Json current = status_text();
  if (!status_in(current, {"running"})) {
    if (!quiet) log_warn("Task status is {}, not running, can not stop it", to_py_str(current));
    return false;
  }
  if (!id_) return false;
  (void)api::TaskApi().stop_task(*id_, force);
  // A status is read a second after the stop request, and then every second.
  bool stopped = false;
  sleep_for(kStopPollSeconds);
  // The first pause is taken off the limit, so 60 seconds become 1 before the first read and 59 of
  // polling. The max keeps the limit from going negative when `seconds` is below 1.
  const bool ended = wait_until(
      [&] {
        const Json now = status_text();
        stopped = status_in(now, {"stop", "wait_run", "error"});
        return stopped || (status_in(now, {"stopping"}) && !sync);
      },
      kStopPollSeconds, std::max(seconds - kStopPollSeconds, 0.0));
  if (!ended) {
    if (!quiet) log_warn("{}", "Task stopped failed");
    return false;
  }
  // Without sync the wait may end on "stopping"; the result is then true, but no message claims
  // that the task has stopped.
  if (stopped && !quiet) log_info("{}", "Task stopped successfully");
  return true;
}

// Refuses a running task alone; other statuses go on to the server, which decides. The failure
// warning ignores `quiet` and also covers a job without an id.
bool Job::reset(bool quiet) {
  const Json current = status_text();
  if (status_in(current, {"running"})) {
    if (!quiet) log_warn("Task status is {}, can not reset, please stop it first", to_py_str(current));
    return false;
  }
  if (id_ && api::TaskApi().reset_task(*id_)) {
    if (!quiet) log_info("{}", "Task reset success");
    return true;
  }
  log_warn("{}", "Task reset failed");
  return false;
}

// Has three results: true when deleted, false without an id or when the server refuses, and null
// when the status forbids it. A caller must tell null from false to know that stopping the task
// first would help.
std::optional<bool> Job::delete_task(bool quiet) {
  if (!id_) return false;
  const Json current = status_text();
  if (status_in(current, {"running", "scheduled"})) {
    log_file_warn("job status is {}, please stop it first before delete it", to_py_str(current));
    if (!quiet) log_warn("job status is {}, please stop it first before delete it", to_py_str(current));
    return std::nullopt;
  }
  if (!api::TaskApi().delete_task(*id_)) {
    if (!quiet) log_warn("{}", "Task delete failed");
    return false;
  }
  if (!quiet) log_info("{}", "Task deleted successfully");
  return true;
}

std::optional<Job> Job::copy(bool quiet) {
  // Without an id an empty reply stands in, so both failures take the same path below.
  api::ValueOk copied = id_ ? api::TaskApi().copy_task(*id_) : api::ValueOk{};
  if (!copied.ok || !copied.value.is_object()) {
    log_warn("{}", "Task copy failed");
    return std::nullopt;
  }
  const auto new_id = catalog::field_text(copied.value, "id");
  const auto new_name = catalog::field_text(copied.value, "name");
  // Entered before the Job is made, because load looks the id up in the catalogue and would
  // otherwise leave the copy without its record. The id and name are taken out first, as this
  // moves the value away.
  enter_into_catalogue(std::move(copied.value));
  Job copy(std::nullopt, new_id);
  if (new_name) copy.set_name(*new_name);
  if (!quiet) {
    // The text is joined first and passed as an argument, so braces in a task name are not read as
    // format placeholders.
    log_info("{}", "Copy task '" + name_.value_or("None") + "' to '" + new_name.value_or("None") + "' success");
  }
  return copy;
}

// A missing name throws, while a refusal by the server is just logged, so the caller gets no sign
// of it.
void Job::rename(const std::optional<std::string>& new_name) {
  if (!new_name) throw InvalidValue("The new name cannot be empty");
  const api::ValueOk renamed = api::TaskApi().rename_task(id_.value_or(""), *new_name);
  if (!renamed.ok) {
    log_line(LogLevel::kError, false, "Task rename failed: {}", to_py_str(renamed.value));
    return;
  }
  log_line(LogLevel::kInfo, false, "Task rename to {} succeed", *new_name);
}

// Nothing is sent here; the values take effect at the next save. Once a save has been confirmed,
// "dag", "name" and "editVersion" set this way are overridden by the job's own.
void Job::config(const JsonObject& config) { merge_into(setting_, config); }

Json Job::relations() const {
  if (!id_) return false;
  return api::TaskApi().get_task_relations(*id_);
}

// The first relation of the given type wins. The false that relations() returns without an id is
// not a list, so it ends as no id here.
std::optional<std::string> Job::relation_id(std::string_view type) const {
  const Json list = relations();
  if (!list.is_array()) return std::nullopt;
  for (const Json& relation : list.get_array()) {
    const Json* kind = net::find_path(relation, {"type"});
    if (kind != nullptr && kind->is_string() && kind->get_string() == type) return catalog::field_text(relation, "id");
  }
  return std::nullopt;
}

std::optional<std::string> Job::heartbeat_id() const { return relation_id("connHeartbeat"); }

std::optional<std::string> Job::log_cache_id() const { return relation_id("logCollector"); }

// Polls the related heartbeat task through a Job of its own, bound by id. The comparison is exact,
// so a null status from an unreadable record counts as not reached and the polling goes on.
void Job::wait_heartbeat_to_status(const std::string& status, double timeout, double interval) const {
  const auto heartbeat = heartbeat_id();
  if (!heartbeat) throw InvalidValue("Heartbeat task id is None");
  const Job task(std::nullopt, heartbeat);
  // Declared outside the lambda so that the timeout message can name the last status read.
  Json current;
  const bool reached = wait_until(
      [&] {
        current = task.status_text();
        if (current.is_string() && current.get_string() == status) return true;
        log_line(LogLevel::kInfo, false, "Wait heartbeat {} to status {} re-check after {} seconds", to_py_str(current),
                 status, interval);
        return false;
      },
      interval, timeout);
  if (!reached) throw TimedOut("Wait heartbeat task status timeout, current status: " + to_py_str(current));
}

}  // namespace brontel::job
