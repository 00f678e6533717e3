#pragma once
// What scripts pass, converted in one place for every binding. A value of
// the wrong kind is WrongType (TypeError) and a value that cannot be used
// is InvalidValue (ValueError); both name the call and the argument:
// "read_from: source must be a text, a connection or a node, not float".
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace brontel::bindings {

// Where a value was given: the call's name and the argument's.
struct Argument {
  std::string_view call;
  std::string_view name;
};

// A str as UTF-8. Anything else must be `expected` (the words after "must
// be"); a lone surrogate or a NUL, which neither the server, a file name
// nor a message can carry, is InvalidValue.
std::string text_argument(pybind11::handle value, Argument where, std::string_view expected = "a text");
// The same; None is nullopt.
std::optional<std::string> optional_text_argument(pybind11::handle value, Argument where);
// str() of any value, checked as a text: for signatures, which may be numbers.
std::string text_form_argument(pybind11::handle value, Argument where);

// A dict as a JSON object.
JsonObject dict_argument(pybind11::handle value, Argument where);
// The same; None is nullopt.
std::optional<JsonObject> optional_dict_argument(pybind11::handle value, Argument where);

// An int or a float (an int beyond a float's range is an infinity); None is
// nullopt.
std::optional<double> optional_number_argument(pybind11::handle value, Argument where);
// A number of seconds: 0 or more, a huge one meaning that long; nan or a
// negative number is InvalidValue ("t must be a number of seconds, not nan").
double seconds_argument(pybind11::handle value, Argument where);
std::optional<double> optional_seconds_argument(pybind11::handle value, Argument where);

}  // namespace brontel::bindings
