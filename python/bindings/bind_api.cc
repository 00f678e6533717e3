// The endpoint wrappers, one class per resource family, and the external
// storage helpers.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/api_servers_api.h"
#include "api/common_api.h"
#include "api/connections_api.h"
#include "api/data_source_api.h"
#include "api/data_verify_api.h"
#include "api/ext_storage.h"
#include "api/metadata_instance_api.h"
#include "api/task_api.h"
#include "api_convert.h"
#include "bindings.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using namespace api;

// The module must already have req, and BaseBackendApi must be registered, when this runs:
// bind_wrapper reads the first for the constructor's default and names the second as the base
// class. Either one absent fails the import.
void bind_common(py::module_& m) {
  // The repr leaves the token out, so a result echoed at the prompt shows only the user id; the
  // token stays readable and writable as an attribute.
  py::class_<LoginResult>(m, "LoginResult")
      .def(py::init<std::string, std::string>(), py::arg("token"), py::arg("user_id"))
      .def_readwrite("token", &LoginResult::token)
      .def_readwrite("user_id", &LoginResult::user_id)
      .def("__repr__", [](const LoginResult& r) { return "LoginResult(user_id=" + r.user_id + ")"; });
  py::class_<UserInfo>(m, "UserInfo")
      .def(py::init<std::optional<std::string>>(), py::arg("username") = py::none())
      .def_readwrite("username", &UserInfo::username);

  // without_gil has the arguments made into C++ values before the GIL is given up, and the result
  // into a Python value once it is held again. A method that returns ValueOk gives the script a
  // tuple (value, ok).
  bind_wrapper<LoginApi>(m, "LoginApi")
      .def("login", without_gil(&LoginApi::login), py::arg("access_code"))
      .def("get_user_info", without_gil(&LoginApi::get_user_info), py::arg("token"), py::arg("user_id"));
  bind_wrapper<MdbInstanceAssignedApi>(m, "MdbInstanceAssignedApi")
      .def("get_mdb_instance_assigned", without_gil(&MdbInstanceAssignedApi::get_mdb_instance_assigned))
      .def("create_mdb_instance_assigned", without_gil(&MdbInstanceAssignedApi::create_mdb_instance_assigned));
  bind_wrapper<AgentApi>(m, "AgentApi")
      .def("get_all_agents", without_gil(&AgentApi::get_all_agents))
      .def("get_running_agents", without_gil(&AgentApi::get_running_agents))
      .def("get_agent_count", without_gil(&AgentApi::get_agent_count));
  bind_wrapper<DatabaseTypesApi>(m, "DatabaseTypesApi")
      .def("get_all_connectors", without_gil(&DatabaseTypesApi::get_all_connectors));
  bind_wrapper<LogCollectorApi>(m, "LogCollectorApi")
      .def("get_all_log_collectors", without_gil(&LogCollectorApi::get_all_log_collectors));
  // pybind11 wants one py::arg for each C++ parameter, self not counted, or none at all; a
  // parameter added to create_share_cache must be named here too.
  bind_wrapper<ShareCacheApi>(m, "ShareCacheApi")
      .def("get_all_share_caches", without_gil(&ShareCacheApi::get_all_share_caches))
      .def("create_share_cache", without_gil(&ShareCacheApi::create_share_cache), py::arg("data"));
  bind_wrapper<ExternalStorageApi>(m, "ExternalStorageApi")
      .def("get_all_external_storages", without_gil(&ExternalStorageApi::get_all_external_storages))
      .def("create_external_storage", without_gil(&ExternalStorageApi::create_external_storage), py::arg("data"));
}

void bind_connections(py::module_& m) {
  // A pointer to a method carries no default arguments, so the values given to py::arg are the
  // ones that Python calls get. get_connection accepts either key, both or neither, and leaves the
  // choice to the C++ method.
  bind_wrapper<ConnectionsApi>(m, "ConnectionsApi")
      .def("get_connections", without_gil(&ConnectionsApi::get_connections), py::arg("limit") = 10000,
           py::arg("skip") = 0)
      .def("save_connection", without_gil(&ConnectionsApi::save_connection), py::arg("connection"))
      .def("delete_connection", without_gil(&ConnectionsApi::delete_connection), py::arg("connection_id"))
      .def("list_connections", without_gil(&ConnectionsApi::list_connections))
      .def("get_connection", without_gil(&ConnectionsApi::get_connection), py::arg("connection_id") = py::none(),
           py::arg("connection_name") = py::none())
      .def("get_connection_by_id", without_gil(&ConnectionsApi::get_connection_by_id), py::arg("connection_id"));

  // Without a limit these listings pass 20, not the 10000 of get_connections. Each listing and its
  // _ignore_error twin have the same names and defaults; change them together, so that a script
  // can swap one for the other.
  bind_wrapper<DataSourceApi>(m, "DataSourceApi")
      .def("get_all_data_sources", without_gil(&DataSourceApi::get_all_data_sources), py::arg("limit") = 20,
           py::arg("skip") = 0)
      .def("get_all_data_sources_ignore_error", without_gil(&DataSourceApi::get_all_data_sources_ignore_error),
           py::arg("limit") = 20, py::arg("skip") = 0)
      .def("filter_data_sources", without_gil(&DataSourceApi::filter_data_sources), py::arg("query"),
           py::arg("limit") = 20, py::arg("skip") = 0)
      .def("filter_data_sources_ignore_error", without_gil(&DataSourceApi::filter_data_sources_ignore_error),
           py::arg("query"), py::arg("limit") = 20, py::arg("skip") = 0)
      .def("update_data_source", without_gil(&DataSourceApi::update_data_source), py::arg("data_source"))
      .def("create_data_source", without_gil(&DataSourceApi::create_data_source), py::arg("data_source"))
      .def("delete_data_source", without_gil(&DataSourceApi::delete_data_source), py::arg("data_source_id"))
      .def("get_data_source", without_gil(&DataSourceApi::get_data_source), py::arg("data_source_id"));

  // Names are matched to the C++ parameters by position, and pybind11 checks only their count.
  // get_table_id takes table_name first, get_table_metadata takes it second; a pair swapped here
  // would send keyword arguments to the wrong parameter.
  bind_wrapper<MetadataInstanceApi>(m, "MetadataInstanceApi")
      .def("get_metadata_instance", without_gil(&MetadataInstanceApi::get_metadata_instance), py::arg("source_id"))
      .def("get_fields_instance_by_id", without_gil(&MetadataInstanceApi::get_fields_instance_by_id),
           py::arg("table_id"))
      .def("get_table_id", without_gil(&MetadataInstanceApi::get_table_id), py::arg("table_name"),
           py::arg("source_id"))
      .def("load_schema", without_gil(&MetadataInstanceApi::load_schema), py::arg("node_id"))
      .def("schema_page", without_gil(&MetadataInstanceApi::schema_page), py::arg("node_id"))
      .def("get_table_metadata", without_gil(&MetadataInstanceApi::get_table_metadata), py::arg("connection_id"),
           py::arg("table_name"))
      .def("get_table_value", without_gil(&MetadataInstanceApi::get_table_value), py::arg("connection_id"))
      .def("get_fields_value", without_gil(&MetadataInstanceApi::get_fields_value), py::arg("table_id"));
}

// As the methods release the GIL, several Python threads can be inside one TaskApi at once; the
// GIL does not put calls that share a session in sequence.
void bind_tasks(py::module_& m) {
  // stop_task passes force as false unless the script sets it. filter_tasks_by_name has a default
  // limit, but get_task_logs needs all six arguments. task_by_name_path is static and needs no
  // session; it is bound directly, since neither form of without_gil fits a plain function with a
  // parameter, and so it holds the GIL while it runs.
  bind_wrapper<TaskApi>(m, "TaskApi")
      .def("get_all_tasks", without_gil(&TaskApi::get_all_tasks))
      .def("filter_tasks_by_name", without_gil(&TaskApi::filter_tasks_by_name), py::arg("name"),
           py::arg("limit") = 20, py::arg("skip") = 0)
      .def("list_heartbeat_tasks", without_gil(&TaskApi::list_heartbeat_tasks))
      .def("get_task_by_name", without_gil(&TaskApi::get_task_by_name), py::arg("task_name"))
      .def("get_task_id_by_name", without_gil(&TaskApi::get_task_id_by_name), py::arg("task_name"))
      .def("get_task_by_id", without_gil(&TaskApi::get_task_by_id), py::arg("task_id"))
      .def("get_task_relations", without_gil(&TaskApi::get_task_relations), py::arg("task_id"))
      .def("create_task", without_gil(&TaskApi::create_task), py::arg("task"))
      .def("update_task", without_gil(&TaskApi::update_task), py::arg("task"))
      .def("confirm_task", without_gil(&TaskApi::confirm_task), py::arg("task_id"), py::arg("task"))
      .def("start_task", without_gil(&TaskApi::start_task), py::arg("task_id"))
      .def("stop_task", without_gil(&TaskApi::stop_task), py::arg("task_id"), py::arg("force") = false)
      .def("reset_task", without_gil(&TaskApi::reset_task), py::arg("task_id"))
      .def("delete_task", without_gil(&TaskApi::delete_task), py::arg("task_id"))
      .def("copy_task", without_gil(&TaskApi::copy_task), py::arg("task_id"))
      .def("rename_task", without_gil(&TaskApi::rename_task), py::arg("task_id"), py::arg("new_name"))
      .def("get_task_measurement", without_gil(&TaskApi::get_task_measurement), py::arg("task_id"),
           py::arg("task_record_id"))
      .def("get_task_logs", without_gil(&TaskApi::get_task_logs), py::arg("level"), py::arg("limit"),
           py::arg("task_id"), py::arg("task_record_id"), py::arg("start"), py::arg("end"))
      .def("model_deduction", without_gil(&TaskApi::model_deduction), py::arg("node_id"), py::arg("connection_id"),
           py::arg("node_config"))
      .def("task_preview", without_gil(&TaskApi::task_preview), py::arg("task"))
      .def("preview_task", without_gil(&TaskApi::preview_task), py::arg("connection_id"), py::arg("table_name"))
      .def_static("task_by_name_path", &TaskApi::task_by_name_path, py::arg("task_name"));
}

void bind_services(py::module_& m) {
  // activate and unpublish need both id and tablename, while delete_api_server takes the id alone.
  bind_wrapper<ApiServersApi>(m, "ApiServersApi")
      .def("get_all_api_servers", without_gil(&ApiServersApi::get_all_api_servers))
      .def("publish", without_gil(&ApiServersApi::publish), py::arg("base_path"), py::arg("db"), py::arg("table"),
           py::arg("fields"))
      .def("publish_with_payload", without_gil(&ApiServersApi::publish_with_payload), py::arg("payload"))
      .def("update_with_payload", without_gil(&ApiServersApi::update_with_payload), py::arg("payload"))
      .def("activate", without_gil(&ApiServersApi::activate), py::arg("id"), py::arg("tablename"))
      .def("unpublish", without_gil(&ApiServersApi::unpublish), py::arg("id"), py::arg("tablename"))
      .def("delete_api_server", without_gil(&ApiServersApi::delete_api_server), py::arg("id"));

  bind_wrapper<DataVerifyApi>(m, "DataVerifyApi")
      .def("create_data_verify", without_gil(&DataVerifyApi::create_data_verify), py::arg("data_verify"))
      .def("update_data_verify", without_gil(&DataVerifyApi::update_data_verify), py::arg("data_verify_id"),
           py::arg("status"))
      .def("get_data_verify_results", without_gil(&DataVerifyApi::get_data_verify_results),
           py::arg("data_verify_id"))
      .def("delete_data_verify", without_gil(&DataVerifyApi::delete_data_verify), py::arg("data_verify_id"));
}

// A function that takes no argument, bound to run without the GIL.
template <class Result>
auto without_gil(Result (*function)()) {
  // The pointer is captured by value, since the callable outlives this call. The stated return
  // type keeps a reference result a reference, where plain deduction would copy it. Overload
  // resolution picks this form for &list_external_storages and the one in api_convert.h for
  // &TaskApi::get_all_tasks.
  return [function]() -> Result { return released(function); };
}

void bind_ext_storage(py::module_& m) {
  m.def("list_external_storages", without_gil(&list_external_storages));
  m.def("get_default_external_storage_id", without_gil(&get_default_external_storage_id));
  // Takes no id in spite of its name: this form of without_gil accepts only functions without
  // parameters.
  m.def("set_default_external_storage_id", without_gil(&set_default_external_storage_id));
  m.def("create_rocksdb_cache", without_gil(&create_rocksdb_cache));
  // Bound without the wrapper, so this function and the next keep the GIL while they run; if
  // either came to wait, the other Python threads would wait too.
  m.def("cached_default_external_storage_id", &cached_default_external_storage_id);
  m.def("clear_default_external_storage_id", &clear_default_external_storage_id);
}

}  // namespace

void bind_api(py::module_& m) {
  // Registered first, as the wrapper classes below derive from it. The default session is the
  // object that req names at import, so setting the module's req later does not change it. None is
  // a TypeError, because the constructor takes a reference. keep_alive<1, 2> holds the session as
  // long as the wrapper lives; reference_internal hands out the session itself, not a copy, and
  // keeps the wrapper alive meanwhile.
  py::class_<BaseBackendApi>(m, "BaseBackendApi")
      .def(py::init<net::RequestSession&>(), py::arg("req") = m.attr("req"), py::keep_alive<1, 2>())
      .def_property_readonly("req", &BaseBackendApi::session, py::return_value_policy::reference_internal);
  bind_common(m);
  bind_connections(m);
  bind_tasks(m);
  bind_services(m);
  // Adds functions to the module itself; they take no session argument.
  bind_ext_storage(m);
}

}  // namespace brontel::bindings
