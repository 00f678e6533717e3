#pragma once
// Wrapper results as Python values: (value, ok) pairs become tuples, and
// wrapper methods run without the GIL.
#include <pybind11/pybind11.h>

#include <utility>

#include "api/api_base.h"
#include "bindings.h"
#include "json_convert.h"

namespace pybind11::detail {

template <>
struct type_caster<brontel::api::ValueOk> {
  PYBIND11_TYPE_CASTER(brontel::api::ValueOk, const_name("tuple"));

  bool load(handle, bool) { return false; }
  static handle cast(const brontel::api::ValueOk& source, return_value_policy, handle) {
    return pybind11::make_tuple(brontel::bindings::to_python(source.value), source.ok).release();
  }
};

}  // namespace pybind11::detail

namespace brontel::bindings {

// A const member function as a callable that releases the GIL while it runs
// (its arguments are converted before, its result after).
template <class Result, class Class, class... Args>
auto without_gil(Result (Class::*method)(Args...) const) {
  return [method](const Class& self, Args... args) -> Result {
    return released([&] { return (self.*method)(std::forward<Args>(args)...); });
  };
}

// Registers a wrapper class constructed with a request session (`req` by default).
template <class Api>
pybind11::class_<Api, api::BaseBackendApi> bind_wrapper(pybind11::module_& m, const char* name) {
  return pybind11::class_<Api, api::BaseBackendApi>(m, name).def(
      pybind11::init<net::RequestSession&>(), pybind11::arg("req") = m.attr("req"), pybind11::keep_alive<1, 2>());
}

}  // namespace brontel::bindings
