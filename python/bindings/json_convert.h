#pragma once
// The one converter between Brontel's Json values and Python objects:
// dicts keep their key order; ints, floats, bools and None map both ways.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_tape.h"
#include "core/json_text.h"
#include "core/text_ids.h"

namespace brontel::bindings {

// Converts values one after another into new Python objects (dict, list,
// str, int, float, bool, None). Keys and short values repeat from record to
// record, so each distinct short text becomes one str object shared by
// everything this converter builds (up to a bound).
// The cyclic collector pauses meanwhile: a freshly built tree holds no
// cycles, and collecting while it grows would only walk it again and again.
// Its containers join the collector's oldest generation (see
// gc_generations.h): young collections leave them alone.
class PythonConverter {
 public:
  PythonConverter();
  ~PythonConverter();
  PythonConverter(const PythonConverter&) = delete;
  PythonConverter& operator=(const PythonConverter&) = delete;

  pybind11::object operator()(const Json& value);
  // The value of a JSON text, read straight into Python objects by
  // parse_json's rules; JsonParseError for bad text (see read_json for `checked`).
  pybind11::object from_text(std::string_view text, bool checked = false);
  // The values recorded on `tape`, appended to `values`.
  void from_tape(const JsonTape& tape, std::vector<pybind11::object>& values);

 private:
  class ValueStack;
  class TextBuilder;
  class TapeBuilder;

  PyObject* build(const Json& value);
  PyObject* build_list(const JsonArray& array);
  PyObject* build_dict(const JsonObject& object);
  // A new reference to the str of a text, shared while the table has room.
  PyObject* shared_text(std::string_view text) { return text_object(ids_.find_or_add(text), text); }
  // The same for the `position`th key or short text of a value read from text.
  PyObject* predicted_text(std::size_t position, std::string_view text) {
    return text_object(ids_.find_or_add_at(position, text), text);
  }
  PyObject* text_object(TextIds::Id id, std::string_view text);

  bool collecting_;
  TextIds ids_;
  std::vector<PyObject*> texts_;  // the str of each of ids_'s numbers
};

// One value converted on its own.
pybind11::object to_python(const Json& value);

// The Json value of a Python object as json.dumps would see it: dicts (keys
// that are str, int, float, bool or None, as json.dumps turns them into
// text), lists and tuples, str, int, float, bool, None. Raises TypeError for
// other objects and ValueError for an int beyond 64 bits.
Json from_python(pybind11::handle object);
// The same; None is null.
Json from_python_or_null(pybind11::handle object);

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

// JSON objects: a dict from Python (anything else does not match).
template <>
struct type_caster<brontel::JsonObject> {
  PYBIND11_TYPE_CASTER(brontel::JsonObject, const_name("dict"));

  bool load(handle source, bool) {
    if (!PyDict_Check(source.ptr())) return false;
    value = std::move(brontel::bindings::from_python(source).get_object());
    return true;
  }
  static handle cast(const brontel::JsonObject& source, return_value_policy, handle) {
    return brontel::bindings::to_python(brontel::Json(source)).release();
  }
};

}  // namespace pybind11::detail
