#pragma once
// The one converter between Brontel's Json values and Python objects:
// dicts keep their key order; ints, floats, bools and None map both ways.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_text.h"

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

 private:
  class TextBuilder;

  PyObject* build(const Json& value);
  PyObject* build_list(const JsonArray& array);
  PyObject* build_dict(const JsonObject& object);
  // A new reference to the str of a text, shared while the cache has room.
  PyObject* shared_text(std::string_view text);
  // The same for the `position`th key or short text of a value read from
  // text: records of a listing repeat their keys in the same order, so the
  // text at the same position of the previous record is tried first.
  PyObject* predicted_text(std::size_t position, std::string_view text);

  // An open-addressed table: the lookup runs for every key of every record,
  // so it hashes a text by its length and its first and last eight bytes.
  // Texts longer than a slot holds are not shared.
  static constexpr std::size_t kSlotTextSize = 32;
  struct SharedText {
    std::uint64_t hash = 0;
    std::uint8_t size = 0;
    char bytes[kSlotTextSize];
    PyObject* object = nullptr;
    std::string_view text() const { return {bytes, size}; }
  };
  static constexpr int kSlotBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;  // holds kSlots / 2 texts at most

  static constexpr std::size_t kPredictedTexts = 256;

  bool collecting_;
  std::size_t shared_count_ = 0;
  std::vector<SharedText> slots_;
  std::vector<SharedText> predicted_;  // by position; hash unused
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
