/*
 * Creates, updates and deletes verification tasks under "/Inspects" and reads their results from
 * "/InspectResults", handing each answer back whole with its success flag.
 */
#include "api/data_verify_api.h"

namespace brontel::api {

ValueOk DataVerifyApi::create_data_verify(const Json& data_verify) const {
  return body_and_ok(req().post("/Inspects", with_body(data_verify)));
}

ValueOk DataVerifyApi::update_data_verify(const std::string& data_verify_id, const Json& status) const {
  // The body carries just the new status; the task is chosen by the query, where id "5" is sent as
  // the text {"id":"5"}.
  RequestOptions options = with_body(JsonObject{{"status", status}});
  // The condition goes in `where`, not inside a filter.
  options.params = {{"where", Json(to_json_text(JsonObject{{"id", data_verify_id}}))}};
  return body_and_ok(req().put("/Inspects/update", options));
}

ValueOk DataVerifyApi::get_data_verify_results(const std::string& data_verify_id) const {
  // Results are matched by inspect_id, the task's id, not by an id of their own.
  const Json filter = JsonObject{{"where", JsonObject{{"inspect_id", data_verify_id}}}};
  return body_and_ok(req().get("/InspectResults", with_params(filter_param(filter))));
}

ValueOk DataVerifyApi::delete_data_verify(const std::string& data_verify_id) const {
  return body_and_ok(req().del("/Inspects/" + data_verify_id));
}

}  // namespace brontel::api
