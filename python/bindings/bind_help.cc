/*
 * Stores help text for Python classes, functions and methods in one shared registry and reads it
 * back for display and listing. Text arrives by two routes: help_decorate checks its arguments and
 * returns a callable that records an entry when it is applied to a target, while
 * register_method_help records at once under names the caller supplies. show_help and the three
 * listing calls read the same registry, so they reflect only what has been registered by then. The
 * listings convert native Help entries into new Python lists and dicts.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "core/help_registry.h"
#include "core/text.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using OptionalText = std::optional<std::string>;

// None, or str() of the value.
OptionalText optional_text(const py::object& value, Argument where) {
  if (value.is_none()) return std::nullopt;
  return text_form_argument(value, where);
}

// Records the help of a class or a function and hands the object back as it
// was: calling a registered function is calling the function itself.
py::object register_help(const std::string& desc, const OptionalText& args, const OptionalText& res,
                         py::object target) {
  // A target without __name__ raises here, before anything is recorded.
  const std::string name = py::str(target.attr("__name__"));
  // True for classes with a metaclass of their own as well, such as enums, because a metaclass
  // derives from type.
  if (py::isinstance<py::type>(target)) {
    // An enum.Enum lists its members; a plain class its own attributes.
    const py::object names = py::hasattr(target, "__members__") ? target.attr("__members__").attr("keys")()
                                                                  : target.attr("__dict__").attr("keys")();
    std::vector<std::string> members;
    // Order follows the Python mapping. For an enum with RED and GREEN this gives those two names,
    // plus aliases if it has them. A plain class also yields entries such as __module__, which are
    // not filtered out here, while inherited attributes are absent.
    for (const auto& item : names) members.push_back(py::str(item));
    help_registry().register_class(name, desc, members, args, res);
  } else {
    // For a method save of a class Job the qualified name is "Job.save" and the bare one "save";
    // for a module-level function the two are equal. An object without __qualname__ falls back to
    // its bare name.
    const std::string qualified = py::str(py::getattr(target, "__qualname__", py::str(name)));
    help_registry().register_function(qualified, name, desc, args, res);
  }
  return target;
}

py::list help_list(const std::vector<Help>& entries) {
  py::list out;
  // py::cast copies an entry passed by const reference, so writing to the fields of a listed Help
  // does not change the registry.
  for (const auto& entry : entries) out.append(py::cast(entry));
  return out;
}

}  // namespace

void bind_help(py::module_& m) {
  py::class_<Help>(m, "Help")
      .def(py::init<std::string, std::string, OptionalText, OptionalText>(), py::arg("name"), py::arg("desc"),
           py::arg("args") = py::none(), py::arg("res") = py::none())
      .def_readwrite("name", &Help::name)
      .def_readwrite("desc", &Help::desc)
      .def_readwrite("args", &Help::args)
      .def_readwrite("res", &Help::res)
      .def("__repr__", [](const Help& h) { return "Help(" + h.name + ")"; });

  m.def("pad", [](const py::object& value, int length) { return pad(text_form_argument(value, {"pad", "value"}), length); },
        py::arg("value"), py::arg("length"));

  m.def(
      "help_decorate",
      [](const py::object& desc, const py::object& args, const py::object& res) {
        // Arguments are checked when help_decorate is called, not when its result is applied, so a
        // bad one raises before a target is involved.
        const std::string h = text_argument(desc, {"help_decorate", "h"});
        const OptionalText args_text = optional_text(args, {"help_decorate", "args"});
        const OptionalText res_text = optional_text(res, {"help_decorate", "res"});
        // The texts are captured by value because the callable outlives this call. It may be
        // applied to more than one target, each getting the same text.
        return py::cpp_function(
            [h, args_text, res_text](py::object target) { return register_help(h, args_text, res_text, target); });
      },
      py::arg("h"), py::arg("args") = py::none(), py::arg("res") = py::none());

  // Native classes' methods carry no usable qualified name: their help is
  // filed under the class name given here.
  m.def(
      "register_method_help",
      [](const py::object& class_name, const py::object& name, const py::object& desc, const py::object& args,
         const py::object& res) {
        const std::string owner = text_argument(class_name, {"register_method_help", "class_name"});
        const std::string method = text_argument(name, {"register_method_help", "name"});
        // Joins the names in the form __qualname__ has for ordinary methods: "Job" and "save" are
        // filed as "Job.save" with the bare name "save".
        help_registry().register_function(owner + "." + method, method,
                                          text_argument(desc, {"register_method_help", "desc"}),
                                          optional_text(args, {"register_method_help", "args"}),
                                          optional_text(res, {"register_method_help", "res"}));
      },
      py::arg("class_name"), py::arg("name"), py::arg("desc"), py::arg("args") = py::none(),
      py::arg("res") = py::none());

  // With the interpreter's lock held, which guards the registry; the console
  // lets go of it while it waits.
  m.def("show_help", [](const py::object& topic) { help_registry().show_help(text_form_argument(topic, {"show_help", "t"})); },
        py::arg("t"));

  m.def("lib_help_list", [] { return help_list(help_registry().classes()); });
  m.def("lib_methods_list", [] {
    py::dict out;
    for (const auto& [name, entries] : help_registry().methods()) out[py::str(name)] = help_list(entries);
    return out;
  });
  m.def("command_help_list", [] {
    py::dict out;
    for (const auto& [name, entries] : help_registry().commands()) out[py::str(name)] = help_list(entries);
    return out;
  });
}

}  // namespace brontel::bindings
