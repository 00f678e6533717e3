// brontel.lib.op_object: the catalogue, its listings and lookups, and the
// per-connection objects that the connection listings bind.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "arguments.h"
#include "bindings.h"
#include "catalog/client_cache.h"
#include "catalog/connection_variables.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "commands/completion.h"
#include "core/json_listing.h"
#include "core/json_tape.h"
#include "core/logger.h"
#include "core/script_errors.h"
#include "core/stop.h"
#include "core/waits.h"
#include "datasource/data_source.h"
#include "flow/pipeline.h"
#include "json_convert.h"
#include "net/background_call.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using catalog::ConnectionObject;
using catalog::QuickDataSourceMigrateJob;
using catalog::Record;
using catalog::Section;
using OptionalText = std::optional<std::string>;

constexpr const char* kNamespaceModule = "brontel.lib.op_object";

// A record as Python objects; one from a listing kept as text is read from
// its text, so that it need not be parsed first.
py::object convert_record(PythonConverter& convert, const Record& record) {
  if (const auto text = record.source_text()) return convert.from_text(*text, true);
  return convert(*record);
}

// The shown tables of a listing that is still arriving: the thread that
// reads it records each record on a tape while it checks it, and hands the
// tapes over a batch at a time; this thread builds the records of each
// batch while the rest comes.
class ArrivingTables {
 public:
  explicit ArrivingTables(OptionalText query) : query_(std::move(query)) {}

  // What the reading thread tells, in the listing's order: each record's
  // events as it is read, then the record.
  JsonListing::RecordObserver observer() {
    return {[this](std::size_t, std::string_view, const JsonListing::Picked& picked) { add(picked); }, &writer_};
  }
  // On the reading thread, at its end, also when it failed.
  void finish() {
    try {
      hand_over();
    } catch (...) {  // what was read is of no use after a failure
    }
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_one();
  }

  // Waits for a batch or the end; false once the end came and every batch
  // was taken. Each wait gives up the interpreter's lock and looks for a
  // Ctrl-C; waking for every record cost tens of thousands of system calls
  // a listing.
  bool take(JsonTape& batch) {
    throw_if_stopped(current_stop_token());  // Ctrl-C, also when the records never keep it waiting
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !ready_.empty() || done_; };
    if (!ready()) wait_for_change(lock, changed_, ready);
    if (ready_.empty()) return false;
    batch = std::move(ready_.front());
    ready_.pop_front();
    pending_bytes_ -= batch.bytes();
    taken_.notify_one();
    return true;
  }

 private:
  static constexpr std::size_t kBatchBytes = 256 << 10;
  // The reading thread waits while a megabyte of batches is not taken yet:
  // they must not add up to a second listing in memory.
  static constexpr std::size_t kMostPendingBytes = 1 << 20;

  void add(const JsonListing::Picked& picked) {
    if (!catalog::is_shown_table(picked, query_)) return writer_.drop_value();
    writer_.end_value();
    if (writer_.tape().bytes() >= kBatchBytes) hand_over();
  }

  void hand_over() {
    if (writer_.tape().empty()) return;
    std::unique_lock lock(mutex_);
    pending_bytes_ += writer_.tape().bytes();
    ready_.push_back(writer_.take());
    changed_.notify_one();
    if (pending_bytes_ >= kMostPendingBytes) {
      wait_for_change(lock, taken_, [&] { return pending_bytes_ < kMostPendingBytes; });
    }
  }

  const OptionalText query_;
  JsonTapeWriter writer_;  // the reading thread's alone
  std::mutex mutex_;
  std::condition_variable changed_;  // a batch came, or the end
  std::condition_variable taken_;    // a batch was taken
  std::deque<JsonTape> ready_;
  std::size_t pending_bytes_ = 0;
  bool done_ = false;
};

// show_tables() for a script: the listing is read on a pool thread while
// this one builds its records; then the catalogue's entry and the printed
// lines are made on a pool thread while the last records are built.
py::object show_tables_to_python(const OptionalText& source, bool quiet, const OptionalText& query) {
  auto arriving = std::make_shared<ArrivingTables>(query);
  net::BackgroundCall<std::optional<catalog::TableListing>> fetched([arriving, source, query] {
    const struct Finish {
      ~Finish() { arriving.finish(); }
      ArrivingTables& arriving;
    } finish{*arriving};
    return catalog::fetch_table_listing(source, query, arriving->observer());
  });
  PythonConverter convert;
  std::vector<py::object> records;
  JsonTape batch;
  while (arriving->take(batch)) convert.from_tape(batch, records);
  const std::optional<catalog::TableListing> tables = fetched.get();
  if (!tables) return py::none();
  net::BackgroundCall<std::vector<std::string>> entered(
      [&tables, quiet] { return catalog::enter_table_listing(*tables, quiet); });
  py::list out(tables->shown.size());
  // Each shown record came once, in order; were it otherwise (the answer
  // read twice), the listing's own texts are converted instead.
  const bool whole = records.size() == tables->shown.size();
  for (std::size_t i = 0; i < tables->shown.size(); ++i) {
    out[i] = whole ? std::move(records[i])
                   : convert.from_text(tables->listing->record_text(tables->shown[i]), true);
  }
  released([&] { logger().print_lines(entered.get(), {}); });
  return out;
}

py::object record_to_python(const Record& record) {
  if (!record) return py::none();
  PythonConverter convert;
  return convert_record(convert, record);
}

// Python dicts for an index triple; each record becomes one dict shared by
// the three indexes, as in the catalogue.
py::dict triple_to_python(const catalog::IndexTriple& triple) {
  PythonConverter convert;
  std::unordered_map<const void*, py::object> converted;
  const auto index_to_python = [&](const catalog::OrderedIndex& index) {
    py::dict out;
    for (const auto& [key, record] : index.entries()) {
      auto [entry, fresh] = converted.try_emplace(record.identity());
      if (fresh) entry->second = convert_record(convert, record);
      out[py::str(key)] = entry->second;
    }
    return out;
  };
  py::dict out;
  out["name_index"] = index_to_python(triple.name_index);
  out["id_index"] = index_to_python(triple.id_index);
  out["number_index"] = index_to_python(triple.number_index);
  return out;
}

py::dict name_index_to_python(const catalog::OrderedIndex& index) {
  PythonConverter convert;
  py::dict out;
  for (const auto& [key, record] : index.entries()) out[py::str(key)] = convert_record(convert, record);
  return out;
}

const std::vector<std::string>& section_keys() {
  static const std::vector<std::string> keys = {"connections", "tables", "jobs", "apis",
                                                "connectors", "connection", "default_sink"};
  return keys;
}

// A section as Python sees it; KeyError for one that is absent.
py::object cache_section(const std::string& key) {
  auto& cache = catalog::client_cache();
  const auto triple_or_absent = [&](const Section& section) -> py::object {
    if (!section) throw KeyNotFound(key);
    return triple_to_python(*section);
  };
  if (key == "connections") return triple_or_absent(cache.connections());
  if (key == "jobs") return triple_or_absent(cache.jobs());
  if (key == "tables") {
    py::dict tables;
    for (const auto& [connection_id, section] : cache.all_tables()) tables[py::str(connection_id)] = triple_to_python(*section);
    return tables;
  }
  if (key == "apis") {
    py::dict apis;
    apis["name_index"] = name_index_to_python(*cache.apis());
    return apis;
  }
  if (key == "connectors") return name_index_to_python(*cache.connectors());
  if (key == "connection") {
    const auto current = cache.current_connection();
    if (!current) throw KeyNotFound(key);
    return py::str(*current);
  }
  if (key == "default_sink") return py::cast(cache.default_sink());
  throw KeyNotFound(key);
}

bool cache_has(const std::string& key) {
  auto& cache = catalog::client_cache();
  if (key == "connections") return cache.connections() != nullptr;
  if (key == "jobs") return cache.jobs() != nullptr;
  if (key == "connection") return cache.current_connection().has_value();
  return key == "tables" || key == "apis" || key == "connectors" || key == "default_sink";
}

// The process-wide catalogue seen from Python: a read-only map of sections,
// except the current connection, which scripts may set.
struct ClientCacheView {};

void bind_client_cache(py::module_& m) {
  py::class_<ClientCacheView>(m, "ClientCache")
      .def("__getitem__",
           [](const ClientCacheView&, py::object key) { return cache_section(text_argument(key, {"client_cache", "key"})); })
      .def("__contains__",
           [](const ClientCacheView&, py::object key) { return cache_has(text_argument(key, {"client_cache", "key"})); })
      .def(
          "get",
          [](const ClientCacheView&, py::object key_value, py::object fallback) {
            const std::string key = text_argument(key_value, {"client_cache.get", "key"});
            return cache_has(key) ? cache_section(key) : fallback;
          },
          py::arg("key"), py::arg("default") = py::none())
      .def("keys",
           [](const ClientCacheView&) {
             py::list keys;
             for (const auto& key : section_keys()) {
               if (cache_has(key)) keys.append(py::str(key));
             }
             return keys;
           })
      .def("__setitem__",
           [](const ClientCacheView&, py::object key_value, py::object value) {
             const std::string key = text_argument(key_value, {"client_cache", "key"});
             if (key == "connection") {
               catalog::client_cache().set_current_connection(text_form_argument(value, {"client_cache", "connection"}));
             } else if (key == "default_sink") {
               catalog::client_cache().set_default_sink(value.is_none() ? nullptr : value.cast<ConnectionObject>());
             } else {
               throw KeyNotFound(key, "the catalogue section '" + key + "' is filled by its listing");
             }
           })
      .def("__repr__", [](const ClientCacheView&) { return std::string("<client_cache>"); });
  m.attr("client_cache") = ClientCacheView{};
}

bool is_dunder(const std::string& name) {
  return name.size() > 4 && name.rfind("__", 0) == 0 && name.compare(name.size() - 2, 2, "__") == 0;
}

// status, monitor, stop and copy of a connection variable: the pipeline's
// operation once syncTo built one; before, a log-file line and a text.
py::object sync_operation(QuickDataSourceMigrateJob& self, const std::string& operation) {
  const auto built = self.sync_pipeline();
  if (!built) {
    released([&] { log_file_warn("no sync job create, can not " + operation + "..."); });
    return py::str(self.connection_name() + "." + operation);
  }
  const py::object pipeline = py::cast(std::static_pointer_cast<flow::Pipeline>(built));
  if (operation != "copy") {
    pipeline.attr(operation.c_str())();
    return pipeline;
  }
  return pipeline.attr("copy")();
}

void bind_connection_object(py::module_& m) {
  py::class_<QuickDataSourceMigrateJob, ConnectionObject>(m, "QuickDataSourceMigrateJob")
      .def(py::init<>())
      .def_property(
          "_connection_name", [](const QuickDataSourceMigrateJob& self) { return self.connection_name(); },
          [](QuickDataSourceMigrateJob& self, py::object name) {
            self.set_connection_name(text_argument(name, {"_connection_name", "name"}));
          })
      .def(
          "syncTo",
          [](QuickDataSourceMigrateJob& self, const QuickDataSourceMigrateJob& target, py::object table, py::object,
             py::object) {
            const Json tables = table.is_none() ? Json(JsonArray{"_"}) : from_python(table);
            const flow::PipelinePtr built = released([&] {
              auto made = flow::Pipeline::create(flow::Pipeline::Kind::kPipeline,
                                                     self.connection_name() + "_sync_to_" + target.connection_name(),
                                                     "migrate", std::nullopt);
              const auto source = std::make_shared<pipeline::Source>(
                  pipeline::NodeConnection{self.connection_name(), std::nullopt}, tables);
              made->read_from({flow::Endpoint::Kind::kNode, {}, source});
              made->write_to({flow::Endpoint::Kind::kText, target.connection_name(), nullptr});
              return made;
            });
            self.set_sync_pipeline(built);
            return built;
          },
          py::arg("target"), py::arg("table") = py::none(), py::arg("prefix") = "", py::arg("suffix") = "")
      .def("start", [](QuickDataSourceMigrateJob& self) -> py::object {
        const auto built = std::static_pointer_cast<flow::Pipeline>(self.sync_pipeline());
        if (!built) return py::str(self.connection_name() + ".start");
        released([&] { return built->start(); });
        return py::cast(built);
      })
      .def("status", [](QuickDataSourceMigrateJob& self) { return sync_operation(self, "status"); })
      .def("monitor", [](QuickDataSourceMigrateJob& self) { return sync_operation(self, "monitor"); })
      .def("stop", [](QuickDataSourceMigrateJob& self) { return sync_operation(self, "stop"); })
      .def("copy", [](QuickDataSourceMigrateJob& self) { return sync_operation(self, "copy"); })
      .def("delete",
           [](const QuickDataSourceMigrateJob& self) {
             released([&] { datasource::delete_connection_named(self.connection_name()); });
           })
      // Any attribute the object lacks reads as "<connection>.<attribute>";
      // Python's own protocol names stay missing.
      .def("__getattr__",
           [](const QuickDataSourceMigrateJob& self, py::object attribute) {
             const std::string name = text_argument(attribute, {"__getattr__", "name"});
             if (is_dunder(name)) throw py::attribute_error(name);
             return self.attribute_text(name);
           })
      // The tables are attributes too (mysql1.users): listed once, quietly,
      // when nothing listed them yet; a listing that fails offers none.
      .def("__dir__",
           [](py::object self) {
             const auto& connection = self.cast<const QuickDataSourceMigrateJob&>();
             py::list names = py::module_::import("builtins").attr("object").attr("__dir__")(self);
             if (connection.table_attributes().empty()) {
               released([&] {
                 const catalog::Record record = catalog::get_signature_v("datasource", connection.connection_name());
                 if (const auto id = record ? catalog::field_text(*record, "id") : std::nullopt) catalog::list_tables_once(*id);
               });
             }
             for (const auto& table : connection.table_attributes()) names.append(py::str(table));
             return names;
           })
      .def("__repr__",
           [](const QuickDataSourceMigrateJob& self) { return "<connection " + self.connection_name() + ">"; });
}

// Mirrors the bindings into brontel.lib.op_object (and brontel.lib), which
// also names what they must never replace.
void install_namespace_hooks() {
  auto& variables = catalog::connection_variables();
  variables.set_reserved_names([] {
    py::gil_scoped_acquire gil;
    try {
      return py::module_::import(kNamespaceModule).attr("_reserved_names")().cast<std::unordered_set<std::string>>();
    } catch (py::error_already_set& error) {
      throw std::runtime_error(std::string("cannot read the program's own names: ") + error.what());
    }
  });
  variables.set_listener([](const std::vector<catalog::Binding>& bindings) {
    py::gil_scoped_acquire gil;
    try {
      // Names only: each variable's Python object is made when first used.
      py::list names(bindings.size());
      for (std::size_t i = 0; i < bindings.size(); ++i) names[i] = py::str(bindings[i].first);
      py::module_::import(kNamespaceModule).attr("_publish")(names);
    } catch (py::error_already_set& error) {
      throw std::runtime_error(std::string("cannot bind the connection variables: ") + error.what());
    }
  });
}

void bind_listings(py::module_& m) {
  m.def(
      "completion_names",
      [](py::object kind, py::object prefix, bool ignore_case) {
        const std::string kind_text = text_argument(kind, {"completion_names", "kind"});
        const std::string prefix_text = text_argument(prefix, {"completion_names", "prefix"});
        return released([&] { return commands::completion_words(kind_text, prefix_text, ignore_case); });
      },
      py::arg("kind"), py::arg("prefix") = "", py::arg("ignore_case") = false);
  m.def(
      "show_connections",
      [](py::object, bool quiet) { released([&] { catalog::show_connections(quiet); }); },
      py::arg("f") = py::none(), py::arg("quiet") = false);
  m.def(
      "show_dbs", [](bool quiet) { released([&] { catalog::show_dbs(quiet); }); }, py::arg("quiet") = true);
  m.def("show_datasources", [] { released([] { catalog::show_datasources(); }); });
  m.def(
      "show_tables",
      [](py::object source_value, bool quiet, py::object query_value) -> py::object {
        const OptionalText source = optional_text_argument(source_value, {"show_tables", "source"});
        const OptionalText query = optional_text_argument(query_value, {"show_tables", "query"});
        return show_tables_to_python(source, quiet, query);
      },
      py::arg("source") = py::none(), py::arg("quiet") = false, py::arg("query") = py::none());
  const auto show_jobs = [](py::object query_value, bool quiet) {
    const OptionalText query = optional_text_argument(query_value, {"show_jobs", "query"});
    released([&] { catalog::show_jobs(query, quiet); });
  };
  m.def("show_jobs", show_jobs, py::arg("query") = py::none(), py::arg("quiet") = false);
  m.def("show_flows", show_jobs, py::arg("query") = py::none(), py::arg("quiet") = false);
  m.def("get_all_jobs", [] { return released([] { return catalog::get_all_jobs(); }); });
  m.def(
      "show_apis", [](bool quiet) { released([&] { catalog::show_apis(quiet); }); }, py::arg("quiet") = false);
  m.def(
      "show_connectors", [](bool quiet) { released([&] { catalog::show_connectors(quiet); }); },
      py::arg("quiet") = true);
  m.def(
      "show_agents", [](bool quiet) { released([&] { catalog::show_agents(quiet); }); },
      py::arg("quiet") = true);
}

void bind_resolver(py::module_& m) {
  m.def(
      "get_index_type",
      [](py::object signature) {
        const std::string text = text_form_argument(signature, {"get_index_type", "s"});
        return std::string(catalog::index_kind_name(catalog::get_index_type(text)));
      },
      py::arg("s"));
  m.def(
      "match_line",
      [](py::dict index, py::object line) -> py::object {
        const std::string wanted = text_argument(line, {"match_line", "line"});
        for (const auto& [key, value] : index) {
          const std::string text = text_form_argument(key, {"match_line", "m"});
          if (text.size() >= wanted.size() && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0) {
            return py::reinterpret_borrow<py::object>(key);
          }
        }
        return line;
      },
      py::arg("m"), py::arg("line"));
  m.def(
      "get_signature_v",
      [](py::object object_type, py::object signature) {
        const std::string type = text_argument(object_type, {"get_signature_v", "object_type"});
        const std::string text = text_form_argument(signature, {"get_signature_v", "signature"});
        return record_to_python(released([&] { return catalog::get_signature_v(type, text); }));
      },
      py::arg("object_type"), py::arg("signature"));
  // The record becomes the object of its class: a job, a connection's
  // builder or an API.
  const auto get_obj = [](py::object object_type_value, py::object signature) -> py::object {
    const std::string object_type = text_argument(object_type_value, {"get_obj", "object_type"});
    const catalog::ObjectType* type = catalog::find_object_type(object_type);
    if (type == nullptr || type->object_class.empty()) return py::none();
    const std::string text = text_form_argument(signature, {"get_obj", "signature"});
    const catalog::Record record = released([&] { return catalog::get_signature_v(object_type, text); });
    if (!record) return py::none();
    const auto field = [&](std::string_view key) { return catalog::field_text(*record, key); };
    if (type->object_class == "DataSource") {
      if (!field("id")) return py::none();
      return py::module_::import("brontel._native.datasource").attr("DataSource")(py::arg("id") = *field("id"));
    }
    if (type->object_class == "Job") {
      if (!field("id")) return py::none();
      return py::module_::import("brontel._native.job").attr("Job")(py::arg("id") = *field("id"));
    }
    if (type->object_class == "Api") {
      return py::module_::import("brontel._native.services").attr("Api")(py::arg("name") = field("name"));
    }
    return record_to_python(record);
  };
  m.def("get_obj", get_obj, py::arg("object_type"), py::arg("signature"));
  m.def(
      "get_connection", [get_obj](py::object name) { return get_obj(py::str("datasource"), name); },
      py::arg("connection_name"));
  m.def(
      "get_table",
      [](py::object source_value, py::object t) {
        const OptionalText source = optional_text_argument(source_value, {"get_table", "source"});
        const std::string text = text_form_argument(t, {"get_table", "t"});
        return record_to_python(released([&] { return catalog::get_table(source, text); }));
      },
      py::arg("source"), py::arg("t"));

  py::dict types;
  for (const auto& type : catalog::object_types()) {
    py::dict row;
    row["obj"] = type.object_class.empty() ? py::object(py::none()) : py::object(py::str(type.object_class));
    row["cache"] = py::str(type.section);
    types[py::str(type.word)] = row;
  }
  m.attr("op_object_command_class") = types;
}

}  // namespace

void bind_catalog(py::module_& parent) {
  py::module_ m = parent.def_submodule("catalog", "The catalogue, its listings and lookups");
  bind_client_cache(m);
  bind_connection_object(m);
  bind_listings(m);
  bind_resolver(m);
  m.def(
      "connection_variable",
      [](py::object name) -> py::object {
        const ConnectionObject object =
            catalog::connection_variables().find(text_argument(name, {"connection_variable", "name"}));
        return object ? py::cast(object) : py::none();
      },
      py::arg("name"));
  m.def("connection_bindings", [] {
    py::dict out;
    for (const auto& [name, object] : catalog::connection_variables().all()) out[py::str(name)] = py::cast(object);
    return out;
  });
  install_namespace_hooks();
}

}  // namespace brontel::bindings
