// Pipeline.filter, js, union, lookup and the other stages. Each binding
// converts its arguments and calls the builder; the builder makes the node.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "catalog/connection_variables.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "json_convert.h"
#include "stage_bindings.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using flow::Endpoint;
using flow::Pipeline;
using flow::PipelinePtr;

// The stage each keyword of union and lookup calls.
constexpr std::pair<const char*, const char*> kStageKeywords[] = {
    {"filter", "filter"},           {"fields", "filterColumn"},         {"rename", "rename_fields"},
    {"js", "js"},                   {"py", "py"},                       {"mapper", "func"},
    {"adjust_time", "adjust_time"}, {"type_adjust", "type_adjust"},     {"include", "include"},
    {"exclude", "exclude"}};

// Calls the mapped stage for each keyword, in the order given: a dict as
// named arguments, a list as positional ones, anything else alone.
void apply_stage_keywords(py::object pipeline, const py::dict& keywords) {
  // Python keeps keyword arguments in the order of the call, so the stages are added in the order
  // the script wrote them.
  for (const auto& [key, value] : keywords) {
    const std::string keyword = py::str(key).cast<std::string>();
    for (const auto& [word, stage] : kStageKeywords) {
      // A keyword that is not in the table calls nothing and raises nothing.
      if (keyword != word) continue;
      // Looked up on the Python object, so the call gets the defaults and argument checks of the
      // bound method, and an override in a subclass is honoured.
      const py::object call = pipeline.attr(stage);
      if (py::isinstance<py::dict>(value)) {
        // The dict's keys are parameter names, not data: rename={"config": {"a": "b"}} calls
        // rename_fields(config={"a": "b"}).
        call(**py::reinterpret_borrow<py::dict>(value));
      } else if (py::isinstance<py::list>(value)) {
        // Each item becomes an argument of its own, which suits the stages that take separate
        // fields: include=["a", "b"] calls include("a", "b").
        call(*py::reinterpret_borrow<py::list>(value));
      } else {
        call(value);
      }
    }
  }
}

// The call and parameter names only serve the error text, so they should be the ones a script
// writes, such as "filter" and "filterType".
std::string text_of(py::handle value, const char* call, const char* parameter) {
  return text_argument(value, {call, parameter});
}

// A Python function's body as the py stage sends it: the source without
// its head line and last piece, each line without its first four characters.
std::string function_body(py::handle function) {
  std::string source;
  try {
    // Reads the source text from where the function was defined, so the function must still match
    // that text. Values it captured from its surroundings are not part of it.
    source = py::module_::import("inspect").attr("getsource")(function).cast<std::string>();
  } catch (py::error_already_set& unreadable) {
    // A function typed at the prompt or made by exec has no source file.
    if (!unreadable.matches(PyExc_OSError) && !unreadable.matches(PyExc_TypeError)) throw;
    // Only the two errors that mean the source is unavailable are turned into this message;
    // anything else raised by inspect goes on to the script unchanged.
    throw InvalidValue("js: the source of " + py::repr(function).cast<std::string>() +
                       " cannot be read: define the function in a file, or give its body as text");
  }
  // For "def f(r):\n    r['a'] = 1\n    return r\n" this gives the head, two body lines and the
  // empty piece after the last newline; the result is "r['a'] = 1\nreturn r". The head must
  // therefore fill exactly the first line, with the body starting below it.
  std::vector<std::string> lines = split(source, "\n");
  if (lines.size() < 2) return "";
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (i > 1) body += "\n";
    // Removes one level of indentation, taken to be four characters, and leaves deeper levels with
    // the rest of theirs. Lines of four characters or fewer become empty, which also keeps substr
    // from being called past the end of a blank line.
    body += lines[i].size() > 4 ? lines[i].substr(4) : "";
  }
  return body;
}

// Runs a stage without the interpreter's lock (a stage may print or ask
// the server) and gives scripts the pipeline back. The caller converts the
// arguments before, while it holds the lock.
template <class Call>
py::object staged(py::object self, Call call) {
  // The reference stays valid while the lock is released because self, held by this call, keeps
  // the pipeline alive. Returning self instead of a new cast gives the script the very object it
  // called, so chained calls keep a subclass and its attributes.
  Pipeline& pipeline = self.cast<Pipeline&>();
  released([&] { call(pipeline); return 0; });
  return self;
}

// js, func, py and processor: a text (or a ".js" file) makes a script
// node, a Python function a Python node.
void script_stage(Pipeline& self, py::handle script, py::handle declare_script, py::handle language, py::handle name,
                  py::handle pk) {
  // Errors name "js" whichever of the four methods was called. declareScript is converted before
  // the two cases part, so it is checked for a function as well as for a text.
  const std::string declare = text_of(declare_script, "js", "declareScript");
  const Json keys = from_python_or_null(pk);
  // pybind11 counts anything callable as a function, so a class or a builtin also takes this path
  // and fails in function_body if its source cannot be read. The language and name arguments are
  // neither used nor checked here.
  if (py::isinstance<py::function>(script)) {
    // Must run before released, as it calls into Python's inspect module.
    const std::string code = function_body(script);
    released([&] { self.py_function(code, declare, keys); return 0; });
    return;
  }
  const std::string text = text_of(script, "js", "script");
  const std::string lang = text_of(language, "js", "language");
  const std::string label = text_of(name, "js", "name");
  // All texts are C++ strings by now, so the builder can run without the interpreter's lock.
  released([&] { self.js(text, declare, lang, label, keys); return 0; });
}

void bind_script_stages(py::class_<Pipeline, PipelinePtr>& cls) {
  // The four methods differ only in which parameters they offer, in what order and with which
  // defaults. They return self directly instead of going through staged, because script_stage
  // already releases the lock around the builder call.
  cls.def("js", [](py::object self, py::object script, py::object declare, py::object language, py::object name,
                   py::object pk) {
        script_stage(self.cast<Pipeline&>(), script, declare, language, name, pk);
        return self;
      }, py::arg("script") = "", py::arg("declareScript") = "", py::arg("language") = "js", py::arg("name") = "JS",
      py::arg("pk") = py::none())
      .def("func", [](py::object self, py::object script, py::object declare, py::object language, py::object pk,
                      py::object name) {
        // func takes pk before name, the reverse of js, while script_stage expects name first; the
        // two change places here, and both must stay py::object for scripts, so the compiler would
        // not notice a mix-up.
        script_stage(self.cast<Pipeline&>(), script, declare, language, name, pk);
        return self;
      }, py::arg("script") = "", py::arg("declareScript") = "", py::arg("language") = "js", py::arg("pk") = py::none(),
      py::arg("name") = "Function")
      .def("py", [](py::object self, py::object script, py::object declare, py::object pk, py::object name) {
        // This method has no language parameter and passes "js", which matters only if script is a
        // text; a function ignores it.
        script_stage(self.cast<Pipeline&>(), script, declare, py::str("js"), name, pk);
        return self;
      }, py::arg("script") = "", py::arg("declareScript") = "", py::arg("pk") = py::none(), py::arg("name") = "Python")
      .def("processor", [](py::object self, py::object script) {
        script_stage(self.cast<Pipeline&>(), script, py::str(""), py::str("js"), py::str("JS"), py::none());
        return self;
      }, py::arg("script") = "");
  // Serves add_fields and add_field alike. A list in k is taken as the whole set of entries, and v
  // and js are then ignored. Otherwise the three values are wrapped as a single entry:
  // add_field("a", "String") gives [["a", "String", null]].
  const auto add_fields = [](py::object self, py::object k, py::object v, py::object js) {
    // A list of [name, type(, expression)] entries, or one field.
    const Json fields = py::isinstance<py::list>(k) ? from_python(k)
                                                    : Json(JsonArray{JsonArray{from_python_or_null(k), from_python_or_null(v), from_python_or_null(js)}});
    return staged(self, [&](Pipeline& pipeline) { pipeline.add_fields(fields); });
  };
  cls.def("add_fields", add_fields, py::arg("k"), py::arg("v") = py::none(), py::arg("js") = py::none())
      .def("add_field", add_fields, py::arg("k"), py::arg("v") = py::none(), py::arg("js") = py::none());
}

void bind_record_stages(py::class_<Pipeline, PipelinePtr>& cls) {
  cls.def("filter", [](py::object self, py::object query, py::object filter_type, py::object mode, py::object name) {
        // mode is another way to give filterType and wins when both are present, since filterType
        // has the default "keep" and cannot show whether the script set it. A bad value is
        // reported as filterType in either case.
        const std::string chosen = text_of(mode.is_none() ? filter_type : mode, "filter", "filterType");
        const std::string text = text_of(query, "filter", "query");
        const std::string label = text_of(name, "filter", "name");
        return staged(self, [&](Pipeline& pipeline) { pipeline.filter(text, chosen, label); });
      }, py::arg("query") = "", py::arg("filterType") = "keep", py::arg("mode") = py::none(),
      py::arg("name") = "Row Filter")
      .def("rowFilter", [](py::object self, py::object expression, py::object type) {
        const std::string text = text_of(expression, "rowFilter", "expression");
        const std::string action = text_of(type, "rowFilter", "rowFilterType");
        return staged(self, [&](Pipeline& pipeline) { pipeline.row_filter(text, action); });
      }, py::arg("expression"), py::arg("rowFilterType") = "retain")
      .def("exclude_type", [](py::object self, py::object type_name) {
        const Json types = from_python(type_name);
        return staged(self, [&](Pipeline& pipeline) { pipeline.exclude_type(types); });
      }, py::arg("type_name"));
  const auto rename_fields = [](py::object self, py::object config, py::object name) {
    // A missing config becomes an empty object, so the builder gets an object in both cases.
    const Json renames = optional_dict_argument(config, {"rename_fields", "config"}).value_or(JsonObject());
    const std::string label = text_of(name, "rename_fields", "name");
    return staged(self, [&](Pipeline& pipeline) { pipeline.rename_fields(renames, label); });
  };
  // renameField and rename_fields are two names for one function, so a change to it reaches both.
  // typeMap accepts its two arguments and returns the pipeline without adding a stage.
  cls.def("renameField", rename_fields, py::arg("config") = py::none(), py::arg("name") = "Fields Rename")
      .def("rename_fields", rename_fields, py::arg("config") = py::none(), py::arg("name") = "Fields Rename")
      .def("type_adjust", [](py::object self, py::object converts, py::object table, py::object name) {
        const Json pairs = from_python(converts);
        const std::string table_name = text_of(table, "type_adjust", "table");
        const std::string label = text_of(name, "type_adjust", "name");
        return staged(self, [&](Pipeline& pipeline) { pipeline.type_adjust(pairs, table_name, label); });
      }, py::arg("converts"), py::arg("table"), py::arg("name") = "Type Adjust")
      .def("typeMap", [](py::object self, py::object, py::object) { return self; }, py::arg("field"), py::arg("t"));
  const auto filter_columns = [](py::object self, py::object query, py::object filter_type, py::object name) {
    // None becomes an empty list; any other value is converted as it is, so the builder has to
    // deal with a single text as well as with a list.
    const Json fields = query.is_none() ? Json(JsonArray()) : from_python(query);
    const std::string type = text_of(filter_type, "filter_columns", "filterType");
    const std::string label = text_of(name, "filter_columns", "name");
    return staged(self, [&](Pipeline& pipeline) { pipeline.filter_columns(fields, type, label); });
  };
  // include and exclude: the fields as separate arguments.
  const auto listed_columns = [](const char* call, const char* type) {
    // The two pointers are captured by value because the function outlives the call that makes it;
    // they must point to literals or other text that is never freed. include("a", "b") ends as
    // filter_columns with ["a", "b"] and "keep", exclude with "delete".
    return [call, type](py::object self, py::args fields, py::object name) {
      const Json listed = from_python(py::list(fields));
      const std::string label = text_of(name, call, "name");
      return staged(self, [&](Pipeline& pipeline) { pipeline.filter_columns(listed, type, label); });
    };
  };
  // In include and exclude the name can be given only by keyword, since each positional argument
  // counts as a field.
  cls.def("filterColumn", filter_columns, py::arg("query") = py::none(), py::arg("filterType") = "keep",
          py::arg("name") = "Column Filter")
      .def("filter_columns", filter_columns, py::arg("query") = py::none(), py::arg("filterType") = "keep",
           py::arg("name") = "Column Filter")
      .def("include", listed_columns("include", "keep"), py::kw_only(), py::arg("name") = "Include")
      .def("exclude", listed_columns("exclude", "delete"), py::kw_only(), py::arg("name") = "Exclude")
      .def("valueMap", [](py::object self, py::object field, py::object value) {
        const std::string name = text_of(field, "valueMap", "field");
        const std::string expression = text_of(value, "valueMap", "value");
        return staged(self, [&](Pipeline& pipeline) { pipeline.value_map(name, expression); });
      }, py::arg("field"), py::arg("value"))
      .def("rename", [](py::object self, py::object ori, py::object new_name) {
        const std::string from = text_of(ori, "rename", "ori");
        const std::string to = text_of(new_name, "rename", "new");
        return staged(self, [&](Pipeline& pipeline) { pipeline.rename(from, to); });
      }, py::arg("ori"), py::arg("new"))
      .def("renameTable", [](py::object self, py::object prefix, py::object suffix, py::object config) {
        const std::string before = text_of(prefix, "renameTable", "prefix");
        const std::string after = text_of(suffix, "renameTable", "suffix");
        // As with the column filter, None turns into an empty list, so omitting config and passing
        // [] mean the same.
        const Json pairs = config.is_none() ? Json(JsonArray()) : from_python(config);
        return staged(self, [&](Pipeline& pipeline) { pipeline.rename_table(before, after, pairs); });
      }, py::arg("prefix") = "", py::arg("suffix") = "", py::arg("config") = py::none())
      .def("adjust_time", [](py::object self, py::object add_hours, py::object t, py::object name) {
        const Json hours = from_python(add_hours);
        // The default is None in the signature and becomes ["now"] here, so each call builds its
        // own list.
        const Json types = t.is_none() ? Json(JsonArray{"now"}) : from_python(t);
        const std::string label = text_of(name, "adjust_time", "name");
        return staged(self, [&](Pipeline& pipeline) { pipeline.adjust_time(hours, types, label); });
      }, py::arg("addHours") = 0, py::arg("t") = py::none(), py::arg("name") = "Time Adjust");
  // Makes a separate function for each of the two method names so that errors show the name and
  // parameter the script used: "field" for addTimeField, "k" for add_date_field. Both lead to the
  // same builder call.
  const auto add_time_field = [](const char* call, const char* parameter) {
    return [call, parameter](py::object self, py::object field) {
      const std::string name = text_of(field, call, parameter);
      return staged(self, [&](Pipeline& pipeline) { pipeline.add_time_field(name); });
    };
  };
  cls.def("addTimeField", add_time_field("addTimeField", "field"), py::arg("field") = "created_at")
      .def("add_date_field", add_time_field("add_date_field", "k"), py::arg("k"))
      .def("flat_unwind", [](py::object self, py::object path, py::object index_name, py::object array_elem,
                             py::object joiner, bool keep_null) {
        // path may be None, in contrast to the text arguments below, and then reaches the builder
        // as null.
        const Json field = from_python_or_null(path);
        const std::string index = text_of(index_name, "flat_unwind", "index_name");
        const std::string element = text_of(array_elem, "flat_unwind", "array_elem");
        const std::string join = text_of(joiner, "flat_unwind", "joiner");
        return staged(self, [&](Pipeline& pipeline) { pipeline.flat_unwind(field, index, element, join, keep_null); });
      }, py::arg("path") = py::none(), py::arg("index_name") = "_index", py::arg("array_elem") = "BASIC",
      py::arg("joiner") = "_", py::arg("keep_null") = true)
      .def("embedded_unwind", [](py::object self, py::object path, py::object index_name, bool keep_null) {
        const Json field = from_python_or_null(path);
        const std::string index = text_of(index_name, "embedded_unwind", "index_name");
        return staged(self, [&](Pipeline& pipeline) { pipeline.embedded_unwind(field, index, keep_null); });
      }, py::arg("path") = py::none(), py::arg("index_name") = "_index", py::arg("keep_null") = true);
}

void bind_union_and_lookup(py::class_<Pipeline, PipelinePtr>& cls) {
  cls.def("union", [](py::object self, py::object other, py::object name, py::kwargs keywords) {
        // The keyword stages are added to this pipeline first, so they come before the union node.
        // In lookup below, the keywords go to the child pipeline instead.
        apply_stage_keywords(self, keywords);
        const std::optional<Endpoint> endpoint =
            other.is_none() ? std::nullopt : std::optional<Endpoint>(endpoint_of(other, "union", "unionNode"));
        const std::string label = text_of(name, "union", "name");
        return staged(self, [&](Pipeline& pipeline) { pipeline.union_with(endpoint, label); });
      }, py::arg("unionNode") = py::none(), py::arg("name") = "Union")
      .def("lookup", [](py::object self, py::object source, py::object path, py::object type, py::object array_keys,
                        py::object relation, py::object query, py::kwargs keywords) {
        const Endpoint endpoint = endpoint_of(source, "lookup", "source");
        const std::string target_path = text_of(path, "lookup", "path");
        const std::string kind = text_of(type, "lookup", "type");
        const Json keys = array_keys.is_none() ? Json(JsonArray()) : from_python(array_keys);
        // Stays an absent value when relation is None, unlike arrayKeys, which becomes an empty
        // list. The builder can thus tell a relation that was left out from an empty one; query is
        // treated in the same way.
        const std::optional<Json> pairs = relation.is_none() ? std::nullopt : std::optional<Json>(from_python(relation));
        const std::optional<std::string> sql =
            query.is_none() ? std::nullopt : std::optional<std::string>(text_of(query, "lookup", "query"));
        Pipeline& pipeline = self.cast<Pipeline&>();
        // Passed into pipeline.lookup and called from there with the child pipeline. It refers to
        // keywords in this frame, so the builder must call it before lookup returns and must not
        // store it.
        const auto apply = [&keywords](Pipeline& child) {
          // lookup runs inside released, so the lock has to be taken back before Python stages are
          // called on the child. Those stages may release it again for their own builder calls.
          py::gil_scoped_acquire hold;
          // shared_from_this gives Python a share in the existing ownership; the child must
          // already be held by a shared pointer at this point.
          apply_stage_keywords(py::cast(child.shared_from_this()), keywords);
        };
        released([&] { pipeline.lookup(endpoint, target_path, kind, keys, pairs, sql, apply); return 0; });
        return self;
      }, py::arg("source"), py::arg("path") = "", py::arg("type") = "object", py::arg("arrayKeys") = py::none(),
      py::arg("relation") = py::none(), py::arg("query") = py::none())
      .def("merge", [](py::object self, py::object child, py::object association, py::object merge_type,
                       py::object target_path, bool is_array, py::object array_keys) -> py::object {
        // Something that is not a pipeline is refused like the rest, by result.
        const PipelinePtr other = py::isinstance<Pipeline>(child) ? child.cast<PipelinePtr>() : nullptr;
        // An association that was left out stays distinct from an empty one, while arrayKeys given
        // as None becomes an empty list.
        const std::optional<Json> pairs =
            association.is_none() ? std::nullopt : std::optional<Json>(from_python(association));
        const Json keys = array_keys.is_none() ? Json(JsonArray()) : from_python(array_keys);
        const std::string type = text_of(merge_type, "merge", "mergeType");
        const std::string path = text_of(target_path, "merge", "targetPath");
        Pipeline& pipeline = self.cast<Pipeline&>();
        // other is null if the argument was not a pipeline; the builder has to accept that and
        // answer false.
        const bool merged = released([&] { return pipeline.merge(other, pairs, type, path, is_array, keys); });
        // A refused merge gives None instead of raising, so a script should test the result before
        // it chains another stage to it.
        return merged ? self : py::object(py::none());
      }, py::arg("pipeline"), py::arg("association") = py::none(), py::arg("mergeType") = "updateWrite",
      py::arg("targetPath") = "", py::arg("isArray") = false, py::arg("arrayKeys") = py::none())
      .def("enable_join_value_change", [](Pipeline& self) { self.enable_join_value_change(); })
      .def("recursive_update_parent", [](Pipeline& self, const PipelinePtr& child) {
        self.recursive_update_parent(child);
      }, py::arg("pipeline"))
      .def_property_readonly("mergeNode", [](const Pipeline& self) -> pipeline::NodePtr { return self.merge_node(); })
      .def_property_readonly("joinValueChange", &Pipeline::join_value_change)
      .def_property_readonly("_union_node", &Pipeline::union_node)
      .def("_lookup_child", &Pipeline::lookup_child, py::arg("key"));
}

}  // namespace

// Sorts what a script may pass as a source into the three kinds of Endpoint. The connection and
// node classes are tested first, and whatever is left must be a text, or text_argument raises an
// error that lists the accepted forms.
Endpoint endpoint_of(py::handle value, const char* call, const char* parameter) {
  if (py::isinstance<catalog::QuickDataSourceMigrateJob>(value)) {
    // Only the connection's name is kept, not the Python object, so the endpoint does not depend
    // on that object staying alive.
    return {Endpoint::Kind::kVariable, value.cast<const catalog::QuickDataSourceMigrateJob&>().connection_name(), {}};
  }
  // Shares ownership of the node, so it stays valid even if the script drops its own reference.
  if (py::isinstance<pipeline::Node>(value)) return {Endpoint::Kind::kNode, {}, value.cast<pipeline::NodePtr>()};
  return {Endpoint::Kind::kText, text_argument(value, {call, parameter}, "a text, a connection or a node"), {}};
}

// The order of the three calls is free: each adds methods under names of its own, and
// apply_stage_keywords looks stages up only when a script runs.
void bind_stages(py::class_<Pipeline, PipelinePtr>& pipeline_class) {
  bind_record_stages(pipeline_class);
  bind_script_stages(pipeline_class);
  bind_union_and_lookup(pipeline_class);
}

}  // namespace brontel::bindings
