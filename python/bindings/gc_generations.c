// Places freshly built containers with the oldest objects of the cyclic
// collector. A converted listing is hundreds of thousands of containers
// that live as long as the script keeps them: left in the youngest
// generation they would be walked by the next young collections and, on
// their way up, bring on full collections. In the oldest generation they
// are still collected, cycles and all, by the full collections that come
// anyway.
//
// The collector's lists are private to the interpreter, hence the internal
// headers (Python 3.11, as the build requires) and C: they do not compile
// as C++.
#define Py_BUILD_CORE
#include <Python.h>
#include "internal/pycore_gc.h"
#include "internal/pycore_interp.h"

#include "gc_generations.h"

void brontel_make_old(PyObject* container) {
  if (!PyObject_IS_GC(container) || !_PyObject_GC_IS_TRACKED(container)) return;
  struct _gc_runtime_state* state = &PyInterpreterState_Get()->gc;
  // A collection running further up this thread owns the lists.
  if (state->collecting) return;
  PyGC_Head* node = _Py_AS_GC(container);
  PyGC_Head* prev = _PyGCHead_PREV(node);
  PyGC_Head* next = _PyGCHead_NEXT(node);
  _PyGCHead_SET_NEXT(prev, next);
  _PyGCHead_SET_PREV(next, prev);
  PyGC_Head* oldest = &state->generations[NUM_GENERATIONS - 1].head;
  PyGC_Head* last = _PyGCHead_PREV(oldest);
  _PyGCHead_SET_NEXT(last, node);
  _PyGCHead_SET_PREV(node, last);
  _PyGCHead_SET_NEXT(node, oldest);
  _PyGCHead_SET_PREV(oldest, node);
}
