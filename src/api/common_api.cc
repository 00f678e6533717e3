/*
 * Calls the server's REST endpoints for login, agents, connector types, log collectors, share
 * caches and external storages, one request per method. Failure takes different forms: the login
 * calls warn and return none, plain listings fall back to an empty value when the expected path is
 * absent, and ValueOk results carry a success flag. login comes first, since get_user_info takes
 * the token and user id it returns. text_of also serves the other API code, wherever an id may not
 * be a string.
 */
#include "api/common_api.h"

#include <algorithm>
#include <cctype>

#include "core/logger.h"
#include "core/py_literal.h"
#include "core/text.h"

namespace brontel::api {
namespace {

Json empty_list() { return Json(JsonArray()); }
Json empty_map() { return Json(JsonObject()); }


// str(value).lower(): texts as they are, True/False/None as Python names them.
std::string lower_text(const Json& value) {
  // The status "Running" becomes "running", and a boolean true goes through Python's True to
  // "true".
  return ascii_lower(value.is_string() ? std::string(value.get_string()) : to_py_literal(value));
}

}  // namespace

std::string text_of(const Json& value) {
  return value.is_string() ? std::string(value.get_string()) : to_json_text(value);
}

std::optional<LoginResult> LoginApi::login(const std::string& access_code) const {
  const Response response = req().post("/users/generatetoken", with_body(JsonObject{{"accesscode", access_code}}));
  if (response.status() != 200) {
    log_warn("init get token request fail, err is: {}", response.short_text());
    return std::nullopt;
  }
  // The token is read from data.id. Both values pass through text_of, so a numeric user id still
  // comes out as text.
  return LoginResult{text_of(response.require({"data", "id"})), text_of(response.require({"data", "userId"}))};
}

std::optional<UserInfo> LoginApi::get_user_info(const std::string& token, const std::string& user_id) const {
  const Response response = req().get("/users", with_params({{"access_token", Json(token)}}));
  if (response.status() != 200) {
    log_warn("get user info request fail, err is: {}", to_py_literal(response.json()));
    return std::nullopt;
  }
  for (const Json& user : response.require({"data", "items"}).as_array()) {
    const Json* id = net::find_path(user, {"id"});
    // Ids are compared as exact strings; a record with a missing or non-string id is skipped.
    if (id == nullptr || !id->is_string() || id->get_string() != user_id) continue;
    const Json* name = net::find_path(user, {"username"});
    // A missing or null username gives an empty text, unlike the unset username returned below
    // when no record matches.
    return UserInfo{name != nullptr && !name->is_null() ? text_of(*name) : std::string()};
  }
  return UserInfo{};
}

Json MdbInstanceAssignedApi::get_mdb_instance_assigned() const {
  return req().get("/mdb-instance-assigned").get_or({"data", "connectionId"}, Json(""));
}

Json MdbInstanceAssignedApi::create_mdb_instance_assigned() const {
  return req().post("/mdb-instance-assigned/connection").get_or({"data"}, Json(""));
}

Json AgentApi::get_all_agents() const { return req().get("/agent").get_or({"data", "items"}, empty_list()); }

Json AgentApi::get_running_agents() const {
  JsonArray running;
  // The named copy keeps the list alive during the loop. Agents without a status are left out.
  const Json agents = get_all_agents();
  for (const Json& agent : agents.as_array()) {
    const Json* status = net::find_path(agent, {"status"});
    if (status != nullptr && lower_text(*status) == "running") running.push_back(agent);
  }
  return running;
}

ValueOk AgentApi::get_agent_count() const {
  const Response response = req().get("/agent/agentCount");
  if (!response.ok()) return {response.json(), false};
  // A good answer that lacks the count is reported as 0; a failed one hands back its whole body
  // instead.
  return {response.get_or({"data", "agentRunningCount"}, Json(0)), true};
}

Json DatabaseTypesApi::get_all_connectors() const {
  const Json filter = JsonObject{{"where", JsonObject{{"tag", "All"}, {"authentication", "All"}}}, {"order", "name ASC"}};
  return req().get("/DatabaseTypes/getDatabases", listing_params(filter_param(filter))).get_or({"data"}, empty_list());
}

Json LogCollectorApi::get_all_log_collectors() const {
  return req().get("/logcollector").get_or({"data", "items"}, empty_list());
}

Json ShareCacheApi::get_all_share_caches() const {
  return req().get("/shareCache").get_or({"data", "items"}, empty_list());
}

Json ShareCacheApi::create_share_cache(const Json& data) const {
  return req().post("/shareCache", with_body(data)).get_or({"data"}, empty_map());
}

ValueOk ExternalStorageApi::get_all_external_storages() const {
  return body_and_ok(req().get("/ExternalStorage/list"));
}

ValueOk ExternalStorageApi::create_external_storage(const Json& data) const {
  return body_and_ok(req().post("/ExternalStorage", with_body(data)));
}

}  // namespace brontel::api
