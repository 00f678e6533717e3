#pragma once
// How every C++ error reaches Python: one table (errors.cc) from the
// program's error types to the classes of brontel.lib.errors.
#include <pybind11/pybind11.h>

namespace brontel::bindings {

// Installs the table's translator, once, before anything can raise.
void register_errors();

// The names the extension module had before the error classes moved, looked
// up through the module's __getattr__. Bound last: pybind11 looks up every
// name it binds (and "__module__" for every class), and each miss through
// __getattr__ would cost a C++ exception.
void bind_former_error_names(pybind11::module_& m);

}  // namespace brontel::bindings
