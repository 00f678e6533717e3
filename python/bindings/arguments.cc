/*
 * Turns the Python objects that scripts pass into C++ values, or throws an error that names the
 * call and the argument. The public functions first settle None and the kind of object, then hand
 * the value to a shared helper: texts go through checked_text, numbers through number_argument,
 * dicts through from_python. Where the two checking helpers meet a Python error, they clear it
 * before they throw the C++ exception. All of this works on live Python objects, so callers must
 * hold the GIL.
 */
#include "arguments.h"

#include <limits>

#include "core/clock.h"
#include "core/script_errors.h"
#include "json_convert.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

std::string named(Argument where) {
  std::string out;
  if (!where.call.empty()) out.append(where.call).append(": ");
  return out.append(where.name);
}

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

[[noreturn]] void wrong_type(py::handle value, Argument where, std::string_view expected) {
  throw WrongType(named(where) + " must be " + std::string(expected) + ", not " + type_name(value));
}

// The position of the first lone surrogate of a text that UTF-8 refused.
Py_ssize_t first_surrogate(py::handle text) {
  const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 character = PyUnicode_ReadChar(text.ptr(), i);
    // A str holds whole code points, so a value in this range is a lone surrogate, not half of a
    // character.
    if (character >= 0xD800 && character <= 0xDFFF) return i;
  }
  return -1;
}

std::string checked_text(py::handle text, Argument where) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    throw InvalidValue(named(where) + " must be a text of Unicode characters; it holds a lone surrogate at position " +
                       std::to_string(first_surrogate(text)));
  }
  // The size is passed so that the copy runs past a NUL, which the search below must find.
  std::string out(data, static_cast<std::size_t>(size));
  if (const auto nul = out.find('\0'); nul != std::string::npos) {
    // find() counts bytes but the message counts characters: for "é" followed by a NUL, the offset
    // is 2 and the position 1.
    const Py_ssize_t position = PyUnicode_GetLength(py::str(out.data(), nul).ptr());
    throw InvalidValue(named(where) + " must be a text without NUL characters; it holds one at position " +
                       std::to_string(position));
  }
  return out;
}

// An int, a float or what converts to one as float() does, but no text.
double number_argument(py::handle value, Argument where) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (PyLong_Check(value.ptr())) {
    const double number = PyLong_AsDouble(value.ptr());
    // -1.0 is also the result for the int -1, so only a pending error tells a failure.
    if (number == -1.0 && PyErr_Occurred()) {  // beyond a float: as far as time goes, infinite
      PyErr_Clear();
      return value < py::int_(0) ? -kInfinity : kInfinity;
    }
    return number;
  }
  // An error raised inside the object's own __float__ also ends as WrongType.
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_type(value, where, "a number");
  }
  return number;
}

}  // namespace

std::string text_argument(py::handle value, Argument where, std::string_view expected) {
  if (!PyUnicode_Check(value.ptr())) wrong_type(value, where, expected);
  return checked_text(value, where);
}

std::optional<std::string> optional_text_argument(py::handle value, Argument where) {
  if (value.is_none()) return std::nullopt;
  return text_argument(value, where, "a text or None");
}

// None passes too, as the text "None".
std::string text_form_argument(py::handle value, Argument where) { return checked_text(py::str(value), where); }

JsonObject dict_argument(py::handle value, Argument where) {
  if (!PyDict_Check(value.ptr())) wrong_type(value, where, "a dict");
  return from_python(value).as_object();
}

std::optional<JsonObject> optional_dict_argument(py::handle value, Argument where) {
  if (value.is_none()) return std::nullopt;
  if (!PyDict_Check(value.ptr())) wrong_type(value, where, "a dict or None");
  return from_python(value).as_object();
}

std::optional<double> optional_number_argument(py::handle value, Argument where) {
  if (value.is_none()) return std::nullopt;
  return number_argument(value, where);
}

double seconds_argument(py::handle value, Argument where) {
  // number_argument would refuse None too, but its message would ask only for "a number".
  if (value.is_none()) wrong_type(value, where, "a number of seconds");
  return clock::checked_seconds(number_argument(value, where), named(where));
}

std::optional<double> optional_seconds_argument(py::handle value, Argument where) {
  if (value.is_none()) return std::nullopt;
  return seconds_argument(value, where);
}

}  // namespace brontel::bindings
