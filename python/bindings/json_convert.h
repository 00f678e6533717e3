#pragma once
// The one converter between Brontel's Json values and Python objects:
// dicts keep their key order; ints, floats, bools and None map both ways.
#include <pybind11/pybind11.h>

#include "core/json_text.h"

namespace brontel::bindings {

// A new Python object (dict, list, str, int, float, bool, None).
pybind11::object to_python(const Json& value);

// The Json value of a Python object as json.dumps would see it: dicts (keys
// that are str, int, float, bool or None, as json.dumps turns them into
// text), lists and tuples, str, int, float, bool, None. Raises TypeError for
// other objects and ValueError for an int beyond 64 bits.
Json from_python(pybind11::handle object);

}  // namespace brontel::bindings

namespace pybind11::detail {

// Lets bound functions take and return Json directly.
template <>
struct type_caster<brontel::Json> {
  PYBIND11_TYPE_CASTER(brontel::Json, const_name("object"));

  bool load(handle source, bool) {
    value = brontel::bindings::from_python(source);
    return true;
  }
  static handle cast(const brontel::Json& source, return_value_policy, handle) {
    return brontel::bindings::to_python(source).release();
  }
};

}  // namespace pybind11::detail
