#pragma once
// Raising Brontel's request and agent-channel errors as the Python classes
// defined in brontel.lib.errors.
#include <pybind11/pybind11.h>

#include <string>

namespace brontel::bindings {

// Sets the Python error `class_name` of brontel.lib.errors with the message
// and the URL (as its `url` attribute).
void raise_brontel_error(const char* class_name, const std::string& message, const std::string& url);

// Installs the translator of the C++ request and channel errors.
void register_net_error_translator();

}  // namespace brontel::bindings
