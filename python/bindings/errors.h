#pragma once
// How every C++ error reaches Python: one table (errors.cc) from the
// program's error types to the classes of brontel.lib.errors.
#include <pybind11/pybind11.h>

namespace brontel::bindings {

// Installs the table's translator, once, before anything can raise; `m` is
// the extension module, which also keeps the error names it had before the
// classes moved to brontel.lib.errors.
void register_errors(pybind11::module_& m);

}  // namespace brontel::bindings
