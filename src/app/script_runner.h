#pragma once
#include <pybind11/pybind11.h>

#include <string>

namespace brontel {

class PythonRuntime;

// Runs a Python file as a module named after the file (its base name without
// extension), in a namespace of its own, which `runtime` keeps until the
// program ends. Returns the exit status: 0, 1 after an uncaught error (its
// trace printed), 2 when the file cannot be read.
int run_script_file(const std::string& path, PythonRuntime& runtime);

// Runs a Python file as a module named after the file and answers the
// module (a new reference), or null with the Python error set, as the
// interpreter's own calls do.
PyObject* run_file_as_module(const std::string& path);

}  // namespace brontel
