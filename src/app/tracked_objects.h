#pragma once
// The objects the cyclic collector tracks, seen without making a list of
// them (gc.get_objects() builds one: 5 ms for a listing's records).
#include <Python.h>

#ifdef __cplusplus
extern "C" {
#endif

// Calls `visit` with each object the collector tracks, in every generation
// and the permanent one, until it answers nonzero; answers that answer, or
// 0. `visit` must not make or free objects the collector tracks.
int brontel_visit_tracked(int (*visit)(PyObject* object, void* context), void* context);

#ifdef __cplusplus
}
#endif
