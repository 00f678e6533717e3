/*
 * Opens or starts a connection, collects its settings, and sends them to the server. The state is
 * held in two objects: setting_ for the top level of the record and pdk_setting_ for the
 * connector's own settings, which to_dict checks and joins under "config". save runs to_dict,
 * creates or updates depending on whether the record has an id, refreshes the catalogue, reads the
 * record back and then polls in validate until the schema load ends. A builder whose name belongs
 * to a connection of another type is marked refused, and save then sends nothing.
 */
#include "datasource/data_source.h"

#include <algorithm>
#include <array>

#include "api/common_api.h"
#include "api/data_source_api.h"
#include "api/ext_storage.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/waits.h"
#include "datasource/connector_rules.h"
#include "datasource/field_name_map.h"
#include "net/request_session.h"

namespace brontel::datasource {
namespace {

// 96 polls with 5 seconds before each give validate a wait of at least 480 seconds, or 8 minutes,
// before it gives up.
constexpr int kSchemaPolls = 96;
constexpr double kSchemaPollSeconds = 5;

// An absent key and a present but falsy value count the same, so isUri set to false selects the
// "form" rules just as a missing isUri does.
bool is_given(const Json* value) { return value != nullptr && py_truthy(*value); }

// Turns a null pointer, a JSON null or another non-object into an empty object, so a failed lookup
// leaves empty settings instead of throwing.
JsonObject object_or_empty(const Json* value) {
  return value != nullptr && value->is_object() ? value->get_object() : JsonObject();
}

std::string text_or_empty(const JsonObject& object, std::string_view key) {
  const Json* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : "";
}

// Records the settings of one `config` entry or setting call.
void apply_setting(JsonObject& setting, JsonObject& pdk, const std::string& key, const Json& value) {
  // An empty value for "db", "uri" or "type" has no special effect: it drops to the last branch
  // and is stored under the key as given.
  if (key == "db" && py_truthy(value)) {
    pdk["database"] = value;
  } else if (key == "uri" && py_truthy(value)) {
    // isUri is set along with the address because checked_pdk picks the "uri" or "form" rules by
    // it.
    pdk["isUri"] = true;
    pdk["uri"] = value;
  } else if (key == "type" && py_truthy(value)) {
    setting["connection_type"] = value;
  } else {
    pdk[key] = value;
  }
}

// Matches the words anywhere in the key and in any letter case, so "kafkaPassword" and
// "accessToken" both count.
bool is_secret_key(std::string_view key) {
  const std::string lower = ascii_lower(std::string(key));
  for (const char* word : {"password", "passwd", "secret", "token", "credential", "private"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  // These two are compared whole, since text this short would also turn up inside unrelated names:
  // "sk" is in "task" and "disk".
  return lower == "pwd" || lower == "sk";
}

// The connector summary the catalogue holds for a connector, listing the
// connectors first when the catalogue has none yet.
catalog::Record connector_summary(const std::string& connector) {
  // The index is searched by lower-cased name, so "MySQL" and "mysql" find the same summary.
  const std::string key = ascii_lower(connector);
  catalog::NameIndex connectors = catalog::client_cache().connectors();
  // A name missing from a filled index also triggers a new listing, so a connector added since the
  // last one is found. The index is fetched again afterwards because the local variable still
  // holds the earlier one.
  if (!connectors || !connectors->find(key)) {
    catalog::show_connectors(true);
    connectors = catalog::client_cache().connectors();
  }
  return connectors ? connectors->find(key) : nullptr;
}

}  // namespace

// Builds a masked copy by recursion through arrays and objects and leaves the input unchanged.
// Scalars reached outside a masked key come back as they are.
Json mask_secrets(const Json& record) {
  if (record.is_array()) {
    JsonArray masked;
    for (const Json& item : record.get_array()) masked.push_back(mask_secrets(item));
    return masked;
  }
  if (!record.is_object()) return record;
  JsonObject masked;
  for (const auto& member : record.get_object()) {
    // Replaces non-empty strings alone, so an empty password still shows as empty. An object or
    // array under such a key is walked member by member instead.
    const bool hide = is_secret_key(member.key()) && member.value().is_string() && !member.value().get_string().empty();
    masked[member.key()] = hide ? Json("******") : mask_secrets(member.value());
  }
  return masked;
}

DataSource::DataSource(const std::string& connector, std::optional<std::string> name,
                       const std::optional<JsonObject>& config, std::string type, std::optional<std::string> id)
    : connection_type_(std::move(type)) {
  // An id wins over name, connector and config, none of which is looked at on this path. If the
  // record cannot be fetched, id_ stays set and both settings objects are empty.
  if (id) {
    id_ = std::move(id);
    const Json record = get(id_);
    setting_ = object_or_empty(&record);
    pdk_setting_ = object_or_empty(setting_.if_contains("config"));
    return;
  }
  // With no name given, the connector's name serves as the connection's name, so the connector
  // "mysql" alone opens or starts a connection called "mysql".
  if (!name && !connector.empty()) name = connector;
  name_ = name.value_or("");
  const catalog::Record existing = name ? catalog::get_connection_record(*name) : nullptr;
  if (existing && existing->is_object()) {
    const JsonObject& record = existing->get_object();
    const std::string existing_type = text_or_empty(record, "database_type");
    // A builder opened by name alone takes the connection as it is.
    if (!connector.empty() && !equals_ignoring_case(existing_type, connector)) {
      log_warn("database {} exists but type {} is different with {}, will not create datasource", *name,
               existing_type, connector);
      // Returns before id_ and the settings are filled, so the builder holds nothing of the other
      // connection; is_new is false as well, although there is no id.
      refused_ = true;
      return;
    }
    log_info("database {} exists, will update it's config", *name);
    // setting_ takes the whole record, its "id" included, and that id is what makes save update
    // instead of create.
    id_ = catalog::field_text(*existing, "id");
    setting_ = record;
    pdk_setting_ = object_or_empty(record.if_contains("config"));
  } else {
    if (connector.empty()) {
      throw InvalidValue("no connection named " + py_str_repr(name.value_or("")) +
                         " exists: give its connector to create one");
    }
    // Looked up before any setting is written, so an unknown connector is reported here and not at
    // save.
    const catalog::Record summary = connector_summary(connector);
    if (!summary) {
      throw InvalidValue("connector " + py_str_repr(connector) +
                         " is not offered by the platform; show connectors lists the connectors it offers");
    }
    setting_["name"] = name ? Json(*name) : Json(nullptr);
    // Takes the platform's own spelling of the connector when the summary has one, and the
    // caller's text otherwise.
    setting_["database_type"] = summary->is_object() && summary->get_object().contains("name")
                                    ? summary->get_object().at("name")
                                    : Json(connector);
    setting_["connection_type"] = connection_type_;
  }
  if (config) {
    for (const auto& member : *config) {
      const std::string key = member.key();
      // The three special keys take their effect and are then also stored under their own names:
      // {"db": "shop"} leaves both database and db as "shop".
      if (key == "db" || key == "uri" || key == "type") apply_setting(setting_, pdk_setting_, key, member.value());
      pdk_setting_[key] = member.value();
    }
  }
}

DataSource& DataSource::set_field(const std::string& name, const Json& value) {
  // Translates the user's spelling first, so "primarySecondaryAddress" is stored as
  // "masterSlaveAddress".
  apply_setting(setting_, pdk_setting_, wire_field_name(name), value);
  return *this;
}

DataSource& DataSource::set(const JsonObject& config) {
  for (const auto& member : config) {
    Json value = member.value();
    // "default" stands for the platform's default external storage and is replaced by its id here,
    // or by null when there is none.
    if (member.key() == "shareCDCExternalStorageId" && value.is_string() && value.get_string() == "default") {
      const auto storage = api::get_default_external_storage_id();
      value = storage ? Json(*storage) : Json(nullptr);
    }
    setting_[member.key()] = std::move(value);
  }
  return *this;
}

JsonObject DataSource::desc(bool quiet) const {
  static constexpr std::array<std::string_view, 10> kHidden = {
      "response_body", "user_id", "id", "transformed", "schemaVersion", "schema", "username", "everLoadSchema", "isUrl",
      "config_changed"};
  JsonObject shown;
  for (const auto& member : setting_) {
    // The filter covers top-level keys, so an "id" nested inside "config" would still be shown.
    if (std::find(kHidden.begin(), kHidden.end(), std::string_view(member.key())) != kHidden.end()) continue;
    if (!py_truthy(member.value())) continue;
    shown[member.key()] = member.value();
  }
  // mask_secrets returns an object for an object, which is what get_object needs here.
  JsonObject masked = mask_secrets(shown).get_object();
  if (!quiet) console_write(to_json_text(masked, 4) + "\n");
  return masked;
}

Json DataSource::status() const {
  if (!id_) {
    log_file_warn("datasource is not save, please save first");
    return nullptr;
  }
  // Asks the server on each call, so the answer does not depend on the settings held here; null
  // also stands for a failed request or a record without a status.
  const Json record = get(id_);
  const Json* status = record.is_object() ? record.get_object().if_contains("status") : nullptr;
  return status != nullptr ? *status : Json(nullptr);
}

// Works on a copy of pdk_setting_ and leaves the builder unchanged; the two callers decide when to
// keep the result.
JsonObject DataSource::checked_pdk(const JsonObject& settings) const {
  JsonObject pdk = pdk_setting_;
  const std::string connector = ascii_lower(text_or_empty(settings, "database_type"));
  if (!has_connector_rules(connector)) return pdk;
  // A connector with tables but none for this mode (a MySQL address form)
  // is sent as given, still saying what it may be used for.
  if (const auto rules = connector_rules(connector, is_given(pdk.if_contains("isUri")) ? "uri" : "form")) {
    check_and_merge(pdk, rules, true);
  }
  const Json* type = settings.if_contains("connection_type");
  pdk["__connectionType"] = type != nullptr ? *type : Json(nullptr);
  return pdk;
}

// Checks the connector settings alone, against setting_ as it stands, without the connection-level
// rules that to_dict applies first.
JsonObject DataSource::to_pdk_dict() {
  pdk_setting_ = checked_pdk(setting_);
  return pdk_setting_;
}

JsonObject DataSource::to_dict() {
  // Built on copies and kept only when every rule passed.
  JsonObject settings = setting_;
  const catalog::Record summary = connector_summary(text_or_empty(settings, "database_type"));
  const Json* hash = summary && summary->is_object() ? summary->get_object().if_contains("pdkHash") : nullptr;
  // Must come before the check below, because the connection-level rules require pdkHash and give
  // it no default.
  settings["pdkHash"] = hash != nullptr ? *hash : Json(nullptr);
  check_and_merge(settings, datasource_rules(), true);
  // Comes after the connection-level check, so that __connectionType is taken from the
  // connection_type left by those rules.
  JsonObject pdk = checked_pdk(settings);
  settings["config"] = pdk;
  setting_ = std::move(settings);
  pdk_setting_ = std::move(pdk);
  return setting_;
}

// Prefers the name in the settings, which may have changed since construction; name_ serves a
// refused builder, whose settings are empty.
std::string DataSource::name_text() const {
  const Json* name = setting_.if_contains("name");
  return name != nullptr ? to_py_str(*name) : name_;
}

bool DataSource::save() {
  if (refused_) {
    log_warn("datasource {} was not opened, as a connection of that name has another type: nothing saved",
             name_text());
    return false;
  }
  // In cloud mode the save stops early when the agent count cannot be read or is zero, before any
  // rule is checked or any record sent.
  if (net::req().mode() == net::Mode::kCloud) {
    const api::ValueOk agents = api::AgentApi().get_agent_count();
    if (!agents.ok) {
      log_warn("Failed to check agent running, err is: {}", to_py_str(agents.value));
      return false;
    }
    if (!py_truthy(agents.value)) {
      log_warn("{}", "No agent running, please check agent status");
      return false;
    }
  }
  const JsonObject record = to_dict();
  const Json* record_id = record.if_contains("id");
  api::ValueOk reply;
  // Decided by the id inside the record, not by id_. An opened connection carries it from the
  // server's record, and a new builder has none until its first save.
  if (record_id != nullptr && !record_id->is_null()) {
    reply = api::DataSourceApi().update_data_source(record);
  } else {
    log_info("datasource {} creating, please wait...", name_text());
    reply = api::DataSourceApi().create_data_source(record);
  }
  // Forced: a script goes on to use the new connection within the second.
  catalog::show_connections(true, true);
  if (!reply.ok) {
    validate();
    log_file_warn("save Connection fail, err is: {}", to_py_str(reply.value));
    return false;
  }
  id_ = reply.value.is_object() ? catalog::field_text(reply.value, "id") : std::nullopt;
  const Json fresh = get(id_);
  // Taking over the server's record gives setting_ the new id, so a second save updates. If the
  // read fails, the settings that were sent are kept.
  if (fresh.is_object()) setting_ = fresh.get_object();
  log_info("save datasource {} success, will load schema, please wait...", name_text());
  // The result is not used: save returns true once the server has accepted the record, however the
  // schema load ends.
  validate();
  return true;
}

bool DataSource::delete_data_source() {
  if (!id_) return false;
  const api::ValueOk reply = api::DataSourceApi().delete_data_source(*id_);
  if (reply.ok) return true;
  log_file_warn("delete Connection fail, err is: {}", to_py_str(reply.value));
  return false;
}

// Returns true for every way out of the loop, including a load that ended in "error" or "invalid"
// and a wait that ran out, so the result does not tell whether the schema was loaded.
Json DataSource::validate() {
  if (!id_) return nullptr;
  for (int poll = 0; poll < kSchemaPolls; ++poll) {
    // Sleeps before the first poll too, so even a load that finishes at once takes 5 seconds here.
    sleep_interruptibly(kSchemaPollSeconds);
    try {
      const api::ValueOk reply = api::DataSourceApi().get_data_source(*id_);
      if (!reply.ok || !reply.value.is_object()) {
        log_file_warn("No data on load schema response");
        break;
      }
      const Json* status = reply.value.get_object().if_contains("loadFieldsStatus");
      if (status == nullptr) {
        log_file_warn("No loadFieldsStatus on load schema response data");
        // A record without the field uses up one poll and the wait goes on, while a refused
        // request or a reply that is no object ends it.
        continue;
      }
      const std::string text = to_py_str(*status);
      if (text == "invalid" || text == "finished" || text == "error") {
        console_write("load schema status: " + text + "\n");
        break;
      }
    } catch (const InputInterrupted&) {
      // Rethrown ahead of the general handler, so that a user's interrupt ends the wait instead of
      // being printed as a failed poll.
      throw;
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception& error) {
      // A failed poll is reported and the wait goes on.
      console_write(std::string(error.what()) + "\n");
    }
  }
  return true;
}

void delete_connection_named(const std::string& name) {
  const catalog::Record record = catalog::get_connection_record(name);
  const auto id = record ? catalog::field_text(*record, "id") : std::nullopt;
  if (!id) {
    log_file_warn("datasource {} not found", name);
    return;
  }
  // Opened by id, so neither the name lookup nor the connector check of the constructor runs
  // again.
  DataSource connection("", std::nullopt, std::nullopt, "source_and_target", id);
  if (!connection.delete_data_source()) log_file_warn("delete datasource {} fail, maybe some job is still use it", name);
}

Json DataSource::list() { return api::DataSourceApi().get_all_data_sources_ignore_error(); }

// The id takes precedence: when it is given and the request fails, the result is null and the name
// is not tried.
Json DataSource::get(const std::optional<std::string>& id, const std::optional<std::string>& name) {
  if (id) {
    const api::ValueOk reply = api::DataSourceApi().get_data_source(*id);
    return reply.ok ? reply.value : Json(nullptr);
  }
  if (name) {
    const api::ValueOk reply = api::DataSourceApi().filter_data_sources(*name);
    const Json* items = reply.ok && reply.value.is_object() ? reply.value.get_object().if_contains("items") : nullptr;
    // Takes the first item of the server's filtered list without comparing its name to the one
    // asked for.
    if (items != nullptr && items->is_array() && !items->get_array().empty()) return items->get_array().front();
  }
  return nullptr;
}

}  // namespace brontel::datasource
