// brontel._native.project: the condition parser of project flows. Its
// syntax trees reach scripts as a name (str) or a tuple ("NOT", e),
// ("AND", l, r), ("OR", l, r).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "app/script_runner.h"
#include "arguments.h"
#include "bindings.h"
#include "guarded_class.h"
#include "core/script_errors.h"
#include "flow/pipeline.h"
#include "json_convert.h"
#include "project/boolean_parser.h"
#include "project/project.h"
#include "project/scheduler.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using project::BooleanParser;
using project::Condition;
using project::ConditionPtr;

// Has no entry for kName, because names travel as plain text and both tree functions handle them
// before they look here.
constexpr std::pair<Condition::Kind, const char*> kOperators[] = {
    {Condition::Kind::kNot, "NOT"}, {Condition::Kind::kAnd, "AND"}, {Condition::Kind::kOr, "OR"}};

// Builds the tuple form from the leaves up. A kAnd node over the name a and a kNot node over b
// becomes ("AND", "a", ("NOT", "b")).
py::object tree_to_python(const Condition& condition) {
  if (condition.kind == Condition::Kind::kName) return py::str(condition.name);
  py::list items;
  // Each kind occurs once in the table, so exactly one word is added for an operator, and it lands
  // at index 0, where tree_from_python looks for it.
  for (const auto& [kind, word] : kOperators) {
    if (kind == condition.kind) items.append(py::str(word));
  }
  for (const ConditionPtr& operand : condition.operands) items.append(tree_to_python(*operand));
  return py::tuple(items);
}

// The inverse of tree_to_python, which also accepts trees a script wrote by hand. It checks each
// level as it goes down, so a bad operand deep in the tree raises the same WrongType as a bad
// root.
ConditionPtr tree_from_python(py::handle tree) {
  auto condition = std::make_shared<Condition>();
  if (py::isinstance<py::str>(tree)) {
    // Only the name is filled in; the kind stays as Condition sets it by default, so that default
    // has to be kName.
    condition->name = text_argument(tree, {"evaluate", "ast"});
    return condition;
  }
  // The length is tested before index 0 is read, so an empty tuple falls through to the error
  // below. Two is the shortest valid length, that of ("NOT", e).
  if (py::isinstance<py::tuple>(tree) && py::len(tree) >= 2 && py::isinstance<py::str>(tree[py::int_(0)])) {
    const std::string word = tree[py::int_(0)].cast<std::string>();
    for (const auto& [kind, name] : kOperators) {
      const std::size_t operands = kind == Condition::Kind::kNot ? 1 : 2;
      // The tuple must hold the word and exactly its operands: 2 items for NOT, 3 for AND and OR.
      // ("AND", "a", "b", "c") has 4, matches no entry and ends in the WrongType below. The word
      // must be in capitals, as in the table.
      if (word != name || py::len(tree) != operands + 1) continue;
      condition->kind = kind;
      for (std::size_t i = 1; i <= operands; ++i) condition->operands.push_back(tree_from_python(tree[py::int_(i)]));
      return condition;
    }
  }
  throw WrongType("evaluate: ast must be a name or a ('NOT', e), ('AND', l, r) or ('OR', l, r) tuple, not " +
                  py::repr(tree).cast<std::string>());
}

using project::Project;

// A flow file run as a module: its top-level flows, by name. The project's
// directory (and its parent) are import places while it runs.
std::vector<flow::PipelinePtr> run_flow_file(const std::string& file, const std::vector<std::string>& import_dirs) {
  // Project code calls this through the runner set in bind_project_class, possibly from inside
  // released, where the interpreter's lock is not held. Everything below touches Python objects,
  // so the lock is taken first; taking it again when it is already held does no harm.
  py::gil_scoped_acquire gil;
  py::list places = py::module_::import("sys").attr("path");
  // Copied before the insertions, so that the list can be put back afterwards, including any
  // changes the flow file itself makes to it.
  const py::list saved = py::list(places.attr("copy")());
  // Each insertion goes to the front, so walking backwards keeps the given order: for {A, B}, B
  // goes in first and then A, and the search starts A, B.
  for (auto it = import_dirs.rbegin(); it != import_dirs.rend(); ++it) places.insert(0, *it);
  // Replaces the contents of the existing list instead of binding sys.path to a new one, so code
  // that holds a reference to the list sees the restored paths too. The length is read when
  // restore runs, since the flow file may have changed it.
  const auto restore = [&] { places[py::slice(0, py::len(places), 1)] = saved; };
  // The runner hands over a new reference, which this object now owns, or null with a Python
  // exception pending.
  const auto module = py::reinterpret_steal<py::object>(run_file_as_module(file));
  if (!module) {
    // Constructing this takes the pending exception out of the interpreter. That has to come
    // before restore, which makes Python calls that must not run with an exception set.
    const py::error_already_set error;
    restore();
    throw error;
  }
  restore();
  const py::dict names = module.attr("__dict__");
  std::vector<std::pair<std::string, flow::PipelinePtr>> found;
  for (const auto& [key, value] : names) {
    // Picks out module-level values that are pipelines, whatever name they have. A pipeline bound
    // to two names is found twice, and one imported from another module counts as well.
    if (py::isinstance<py::str>(key) && py::isinstance<flow::Pipeline>(value)) {
      found.emplace_back(key.cast<std::string>(), value.cast<flow::PipelinePtr>());
    }
  }
  // Gives a result that does not depend on the order of the definitions in the file. The
  // comparison is by character code, so "B" comes before "a". Names are unique within a module, so
  // there are no ties.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<flow::PipelinePtr> flows;
  for (auto& [name, flow] : found) flows.push_back(std::move(flow));
  return flows;
}

// A dependency argument: empty, one text or a list of texts.
std::vector<std::string> dependencies_of(py::handle depended) {
  std::vector<std::string> out;
  if (depended.is_none()) return out;
  // Text has to be caught before the loop below, because a Python str can be iterated too and
  // "abc" would turn into three dependencies. Empty text, the default of add_flow, means none.
  if (py::isinstance<py::str>(depended)) {
    const std::string text = depended.cast<std::string>();
    if (!text.empty()) out.push_back(text);
    return out;
  }
  for (const auto& item : depended) out.push_back(text_argument(item, {"add_flow", "depended"}));
  return out;
}

// Makes Python objects, so callers must hold the interpreter's lock; scan therefore calls it on
// what released returns, not inside it.
py::list flow_list(const std::vector<flow::PipelinePtr>& flows) {
  py::list out;
  for (const auto& flow : flows) out.append(py::cast(flow));
  return out;
}

void bind_project_class(py::module_& m) {
  // Dynamic attributes let a script put values of its own on a project, including a replacement
  // for before_start or after_start on one instance, which start then finds by name.
  py::class_<Project, std::shared_ptr<Project>> project_class(m, "Project", py::dynamic_attr());
  project_class
      .def(py::init([](py::object path, py::object name, py::object description, py::object id, int parallelism) {
             // None counts as empty text here, so None and an omitted argument mean the same for
             // the four text parameters.
             const auto text = [&](py::handle value, const char* parameter) {
               return value.is_none() ? std::string() : text_argument(value, {"Project", parameter});
             };
             const std::string path_text = text(path, "path");
             const std::string name_text = text(name, "name");
             const std::string description_text = text(description, "description");
             const std::string id_text = text(id, "id");
             // The Project is made without the interpreter's lock, so the arguments have been
             // copied into C++ strings by now; the Python objects must not be touched inside this
             // call.
             return released([&] {
               return std::make_shared<Project>(path_text, name_text, description_text, id_text, parallelism);
             });
           }),
           py::arg("path") = "", py::arg("name") = "", py::arg("description") = "", py::arg("id") = "",
           py::arg("parallelism") = 5)
      .def_property_readonly("path", &Project::path)
      .def_property_readonly("name", &Project::name)
      .def_property_readonly("description", &Project::description)
      .def_property_readonly("id", &Project::id)
      .def_property_readonly("cron", &Project::cron)
      .def_property("parallelism", &Project::parallelism, &Project::set_parallelism)
      .def_property_readonly("exclude_list", &Project::excluded)
      .def_property_readonly("project_file", &Project::file_path)
      .def_property_readonly("flows", [](const Project& self) {
        py::list out;
        for (const auto& entry : self.flows()) out.append(py::cast(entry.flow));
        return out;
      })
      .def_property_readonly("dependencies", [](const Project& self) {
        // Leaves out flows that depend on nothing, while dependency_degree below lists them with
        // 0. With flow a, and b depending on a, this gives {"b": ["a"]} and dependency_degree
        // gives {"a": 0, "b": 1}.
        py::dict out;
        for (const auto& entry : self.flows()) {
          if (!entry.depends_on.empty()) out[py::str(entry.flow->name())] = py::cast(entry.depends_on);
        }
        return out;
      })
      .def_property_readonly("conditions", [](const Project& self) {
        py::dict out;
        for (const auto& entry : self.flows()) {
          // Flows without a condition are left out. The dict is keyed by flow name, as in the
          // other two properties, so of two flows with the same name the later one stays.
          if (entry.condition) out[py::str(entry.flow->name())] = py::str(*entry.condition);
        }
        return out;
      })
      .def_property_readonly("dependency_degree", [](const Project& self) {
        py::dict out;
        for (const auto& entry : self.flows()) out[py::str(entry.flow->name())] = py::int_(entry.depends_on.size());
        return out;
      })
      .def("init", [](Project& self) { return released([&] { return self.init(); }); })
      .def("scan", [](const Project& self, bool quiet) { return flow_list(released([&] { return self.scan(quiet); })); },
           py::arg("quiet") = false)
      .def("setSchedule", [](Project& self, py::object cron) { self.set_schedule(text_argument(cron, {"setSchedule", "cron"})); },
           py::arg("cron"))
      .def("exclude", [](Project& self, py::object path) { self.exclude(text_argument(path, {"exclude", "path"})); },
           py::arg("path"))
      .def("add_flow", [](Project& self, py::object flow, py::object depended) {
             // Converted before the kind of flow is looked at, so a bad depended argument is
             // reported first and nothing has been added to the project yet.
             const std::vector<std::string> dependencies = dependencies_of(depended);
             // A str and a Pipeline lead to two different overloads of add_flow. Both are resolved
             // into C++ values here, while the lock is held.
             if (py::isinstance<py::str>(flow)) {
               const std::string name = flow.cast<std::string>();
               return released([&] { return self.add_flow(name, dependencies); });
             }
             if (!py::isinstance<flow::Pipeline>(flow)) {
               // Names the type of the value rather than the value itself.
               throw WrongType("Invalid flow type: " + py::str(py::type::of(flow)).cast<std::string>());
             }
             const auto pipeline = flow.cast<flow::PipelinePtr>();
             return released([&] { return self.add_flow(pipeline, dependencies); });
           }, py::arg("flow"), py::arg("depended") = "")
      .def("save", [](Project& self, bool quiet) { return released([&] { return self.save(quiet); }); },
           py::arg("quiet") = false)
      .def("start", [](py::object self) {
             // The binding takes the Python object instead of a Project reference because the
             // hooks must be looked up on that object; through the C++ reference alone, methods
             // overridden in Python would be missed.
             Project& project = self.cast<Project&>();
             const auto call_back = [&](const char* hook) {
               // Holds self by reference, so a hook may be called only while this call of start is
               // running.
               return [&self, hook] {
                 // start runs without the interpreter's lock, so each hook takes it for the length
                 // of its own call.
                 py::gil_scoped_acquire gil;
                 // Found by name when it runs: a method from a Python subclass or set on the
                 // instance wins over the empty one bound below. An exception raised in the hook
                 // passes into project.start as a C++ exception.
                 self.attr(hook)();
               };
             };
             return released([&] { return project.start(call_back("before_start"), call_back("after_start")); });
           })
      .def("stop", [](Project& self) { return released([&] { return self.stop(); }); })
      .def("delete", [](Project& self) { return released([&] { return self.remove(); }); })
      .def("delete_flows", [](Project& self, py::object flows, int max_depth) {
             std::vector<flow::PipelinePtr> chosen;
             if (flows.is_none()) {
               // None stands for all flows of the project. Their pointers are collected first, so
               // the deletion works from its own list and not from the one owned by the project,
               // and the flows stay alive meanwhile.
               for (const auto& entry : self.flows()) chosen.push_back(entry.flow);
             } else {
               // An item that is not a pipeline makes the cast throw while the list is still being
               // built, so nothing has been deleted at that point.
               for (const auto& item : flows) chosen.push_back(item.cast<flow::PipelinePtr>());
             }
             released([&] { self.delete_flows(chosen, max_depth); return 0; });
           }, py::arg("flows") = py::none(), py::arg("max_depth") = 5)
      .def("reset", [](Project&) { return true; })
      .def("before_start", [](Project&) {})
      .def("after_start", [](Project&) {})
      .def("status", [](const Project& self) { released([&] { self.status(); return 0; }); })
      .def_static("list", [] { released([] { Project::list(); return 0; }); })
      .def("to_dict", [](const Project& self) { return to_python(self.to_dict()); })
      .def("to_yaml", &Project::to_yaml)
      .def("load_project", [](const Project& self) { return to_python(released([&] { return self.load_project(); }).to_dict()); })
      .def("check_dag_valid", &Project::check_dag_valid)
      .def("checkNameNotNull", &Project::check_name_not_null)
      .def("checkCronValid", &Project::check_cron_valid)
      .def("__repr__", [](const Project& self) { return "Project(" + self.name() + ", " + self.path() + ")"; });
  // A run holds the guard only while it copies the project.
  guard_calls(project_class, {"start"});

  py::class_<project::ProjectScheduler>(m, "ProjectScheduler")
      .def(py::init([](std::shared_ptr<Project> project) {
             // Kept in a named variable so that the project's guard is held until the scheduler
             // has been constructed from the project; it is let go when this function returns.
             const auto held = project->guard().hold();
             return std::make_unique<project::ProjectScheduler>(*project);
           }), py::arg("project"))
      .def("start", [](project::ProjectScheduler& self) { return released([&] { return self.start(); }); });

  m.def("_set_templates_directory", &project::set_templates_directory, py::arg("directory"));
  // Hands the project code a way to run flow files without depending on Python itself. It is set
  // while the module is being built, so it is in place before a script can create a project and
  // scan it.
  project::set_flow_file_runner(&run_flow_file);
}

}  // namespace

void bind_project(py::module_& parent) {
  py::module_ m = parent.def_submodule("project", "Projects: files, scheduler and the condition parser");
  bind_project_class(m);
  py::class_<BooleanParser>(m, "BooleanParser")
      .def(py::init([](py::handle expression) {
             return BooleanParser(text_argument(expression, {"BooleanParser", "expression"}));
           }),
           py::arg("expression"))
      .def_property_readonly("expression", &BooleanParser::expression)
      .def_property_readonly("tokens", &BooleanParser::tokens)
      .def_property_readonly("variables", &BooleanParser::variables)
      .def("tokenize", &BooleanParser::tokenize)
      .def("parse", [](BooleanParser& self) { return tree_to_python(*self.parse()); })
      .def(
          "evaluate",
          [](const BooleanParser&, py::handle ast, py::handle variable_values) {
            // The check must precede the loop, because reinterpret_borrow tests nothing and would
            // treat any object as a dict.
            if (!py::isinstance<py::dict>(variable_values)) {
              throw WrongType("evaluate: variable_values must be a dict of event names and their values");
            }
            std::unordered_map<std::string, bool> values;
            for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(variable_values)) {
              // Values count by their truth, so 1 or "x" is true and 0, "" or None is false. Keys
              // that are not text are passed over, as a name in the tree can never match them.
              if (py::isinstance<py::str>(name)) values[name.cast<std::string>()] = PyObject_IsTrue(value.ptr()) == 1;
            }
            // Uses only the arguments, not the expression this parser was made with, so a tree
            // from another parser or one written by hand works as well. The tree is converted anew
            // for each call.
            return BooleanParser::evaluate(*tree_from_python(ast), values);
          },
          py::arg("ast"), py::arg("variable_values"));
}

}  // namespace brontel::bindings
