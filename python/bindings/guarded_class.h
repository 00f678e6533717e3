#pragma once
// Objects that scripts may share across threads take their calls one at a
// time: every method and property of the bound class waits for the
// object's guard (giving up the interpreter's lock while it waits) before
// it runs. Declared once per class, after all its members are bound.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/object_guard.h"

namespace brontel::bindings {
namespace guarded_detail {

// `original` (a bound function, taking the object first) behind the guard of
// the object it is called on.
template <class T>
pybind11::cpp_function behind_guard(pybind11::object original, pybind11::handle scope, const std::string& name) {
  namespace py = pybind11;
  py::options options;
  options.disable_function_signatures();  // the original's doc already has them
  const py::object doc = py::getattr(original, "__doc__", py::none());
  const std::string text = doc.is_none() ? "" : doc.cast<std::string>();
  auto call = [original](py::args args, py::kwargs kwargs) -> py::object {
    if (args.empty() || !py::isinstance<T>(args[0])) return original(*args, **kwargs);
    const ObjectGuard::Held held = args[0].cast<const T&>().guard().hold();
    return original(*args, **kwargs);
  };
  // A method is looked up on the class; a property's accessor is called as it is.
  if (scope.is_none()) return py::cpp_function(call, py::name(name.c_str()), py::doc(text.c_str()));
  return py::cpp_function(call, py::name(name.c_str()), py::is_method(scope), py::doc(text.c_str()));
}

}  // namespace guarded_detail

// `unguarded`: methods that take the guard themselves, only as long as
// they need it (a call that runs for long must not shut other calls out).
template <class T, class... Options>
void guard_calls(pybind11::class_<T, Options...>& cls, std::initializer_list<std::string_view> unguarded = {}) {
  namespace py = pybind11;
  using guarded_detail::behind_guard;
  const py::dict members(cls.attr("__dict__"));
  for (const auto& [key, member] : members) {
    const std::string name = py::str(key);
    if (name.rfind("__", 0) == 0 && name != "__repr__") continue;
    if (std::find(unguarded.begin(), unguarded.end(), name) != unguarded.end()) continue;
    if (PyInstanceMethod_Check(member.ptr())) {
      cls.attr(key) = behind_guard<T>(py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(member.ptr())),
                                      cls, name);
    } else if (py::isinstance(member, py::module_::import("builtins").attr("property"))) {
      auto wrapped = [&](const char* accessor) -> py::object {
        const py::object function = member.attr(accessor);
        return function.is_none() ? function : py::object(behind_guard<T>(function, py::none(), name));
      };
      cls.attr(key) = py::module_::import("builtins")
                          .attr("property")(wrapped("fget"), wrapped("fset"), py::none(), member.attr("__doc__"));
    }
  }
}

}  // namespace brontel::bindings
