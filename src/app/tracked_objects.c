// The collector's lists are private to the interpreter, hence the internal
// headers (Python 3.11, as the build requires) and C: they do not compile
// as C++.
#define Py_BUILD_CORE
#include <Python.h>
#include "internal/pycore_gc.h"
#include "internal/pycore_interp.h"

#include "app/tracked_objects.h"

static int visit_list(PyGC_Head* head, int (*visit)(PyObject*, void*), void* context) {
  for (PyGC_Head* node = _PyGCHead_NEXT(head); node != head; node = _PyGCHead_NEXT(node)) {
    const int answer = visit((PyObject*)(node + 1), context);  /* the object follows its head */
    if (answer != 0) return answer;
  }
  return 0;
}

int brontel_visit_tracked(int (*visit)(PyObject* object, void* context), void* context) {
  struct _gc_runtime_state* state = &PyInterpreterState_Get()->gc;
  for (int generation = 0; generation < NUM_GENERATIONS; ++generation) {
    const int answer = visit_list(&state->generations[generation].head, visit, context);
    if (answer != 0) return answer;
  }
  return visit_list(&state->permanent_generation.head, visit, context);
}
