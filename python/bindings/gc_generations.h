#pragma once
// The cyclic collector's generations, seen from the converters.
#include <Python.h>

#ifdef __cplusplus
extern "C" {
#endif

// Moves a container the collector tracks into its oldest generation; does
// nothing for other objects, or while a collection runs.
void brontel_make_old(PyObject* container);

#ifdef __cplusplus
}
#endif
