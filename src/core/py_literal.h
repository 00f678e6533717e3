#pragma once
// Python's literal notation for values shown to users in call-like texts:
// single-quoted texts (Python's quoting rules), True/False/None, dicts, lists.
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace brontel {

// repr() of a Python str holding this UTF-8 text.
std::string py_str_repr(std::string_view text);

// repr() of the Python object that this JSON value converts to
// (objects as dicts, arrays as lists, null as None, booleans as True/False).
std::string to_py_literal(const Json& value);

// The Python object's truth: null, false, zero, empty text, list or map are false.
bool py_truthy(const Json& value);

// Python's == between the two objects: true == 1, 1 == 1.0, dicts
// compared without regard to order.
bool py_equals(const Json& left, const Json& right);

// str() of that Python object: a text as it is, anything else as its repr.
std::string to_py_str(const Json& value);

}  // namespace brontel
