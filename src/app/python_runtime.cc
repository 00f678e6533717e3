#include "app/python_runtime.h"

#include <pybind11/embed.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

#include "app/tracked_objects.h"
#include "core/console.h"

namespace py = pybind11;

namespace brontel {

LauncherLayout find_launcher_layout(const std::string& executable) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(executable).parent_path();
  LauncherLayout layout;
  layout.executable = executable;
  layout.shell_dir = (bin / ".cli").string();
  std::error_code ec;
  for (const fs::path& candidate : {bin.parent_path() / "python", bin.parent_path() / "lib" / "brontel" / "python"}) {
    if (fs::exists(candidate / "brontel" / "__init__.py", ec)) {
      layout.package_dir = candidate.string();
      break;
    }
  }
  return layout;
}

namespace {

// Python's small-object allocator takes 1 MiB arenas straight from mmap and
// gives each back as soon as it empties: a script that lists 20,000 tables
// twice faults 100 MB of fresh 4 KiB pages in each time. From malloc, whose
// heap the launcher backs with huge pages (see zib_main.cc), an arena costs
// a fault per 2 MiB and a freed one is reused.
void* allocate_arena(void*, std::size_t size) { return std::malloc(size); }
void free_arena(void*, void* arena, std::size_t) { std::free(arena); }

}  // namespace

PythonRuntime::PythonRuntime(const std::vector<std::string>& argv, const LauncherLayout& layout) {
  // Before the interpreter makes its first arena: each is freed as it was made.
  PyObjectArenaAllocator arenas{nullptr, &allocate_arena, &free_arena};
  PyObject_SetArenaAllocator(&arenas);
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.parse_argv = 0;
  config.install_signal_handlers = 1;
  std::vector<const char*> raw;
  for (const auto& arg : argv) raw.push_back(arg.c_str());
  PyStatus status = PyConfig_SetBytesArgv(&config, static_cast<Py_ssize_t>(raw.size()), const_cast<char**>(raw.data()));
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status))
    throw std::runtime_error(std::string("cannot start Python: ") + (status.err_msg ? status.err_msg : "unknown"));

  py::gil_scoped_acquire gil;
  if (layout.package_dir.empty()) throw std::runtime_error("the brontel package was not found next to " + layout.executable);
  py::module_::import("sys").attr("path").attr("insert")(0, layout.package_dir);
  py::module_::import("brontel");
}

PythonRuntime::~PythonRuntime() {
  clear_kept_modules(false);
  flush_output();
  Py_FinalizeEx();
}

void PythonRuntime::keep_until_exit(PyObject* module) {
  Py_INCREF(module);
  kept_modules_.push_back(module);
}

// As python3 ends __main__, `clear_namespaces` first sets the names with
// one leading underscore to None, then the others: a file the script left
// open is flushed by its own wrapper before the file below it closes.
// (Collected as garbage, in a cycle with the script's functions, its
// wrappers and files were finalized in no order, and the text was lost.)
void PythonRuntime::clear_kept_modules(bool clear_namespaces) {
  const py::gil_scoped_acquire gil;
  for (PyObject* module : kept_modules_) {
    if (clear_namespaces) _PyModule_Clear(module);
    Py_DECREF(module);
  }
  kept_modules_.clear();
}

namespace {

// The first steps of the interpreter's own teardown, which whatever a
// script leaves may rely on: the threading module's threads are waited
// for, then the exit functions run (atexit forgets them as it runs them,
// so a teardown after this runs none twice). Failures are reported as the
// teardown reports them.
void run_exit_steps() {
  const auto threading = py::reinterpret_steal<py::object>(PyImport_GetModule(py::str("threading").ptr()));
  if (threading) {
    try {
      threading.attr("_shutdown")();
    } catch (py::error_already_set& error) {
      error.discard_as_unraisable(threading);
    }
  } else if (PyErr_Occurred()) {
    PyErr_Clear();
  }
  try {
    py::module_::import("atexit").attr("_run_exitfuncs")();
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("atexit");
  }
}

void collect_garbage() {
  try {
    py::module_::import("gc").attr("collect")();
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("gc");
  }
}

// The standard streams, with the buffers and files below them: what the
// teardown would close of them, flush_output() has written out.
std::unordered_set<PyObject*> standard_streams() {
  std::unordered_set<PyObject*> streams;
  const py::module_ sys = py::module_::import("sys");
  for (const char* name : {"stdin", "stdout", "stderr", "__stdin__", "__stdout__", "__stderr__"}) {
    for (py::object stream = py::getattr(sys, name, py::none()); !stream.is_none();) {
      if (!streams.insert(stream.ptr()).second) break;
      const py::object below = py::getattr(stream, "buffer", py::none());
      stream = below.is_none() ? py::getattr(stream, "raw", py::none()) : below;
    }
  }
  return streams;
}

// Whether the teardown would run code of any object: a finalizer (__del__,
// a file's closing, a suspended generator's finally) of an object the
// collector knows, reachable or not. The standard streams are flushed
// instead. Anything that fails to answer counts as something left.
bool finalizers_are_left() {
  std::unordered_set<PyObject*> streams;
  try {
    streams = standard_streams();
  } catch (py::error_already_set&) {
    PyErr_Clear();
    return true;
  }
  const auto has_finalizer = [](PyObject* object, void* context) {
    const PyTypeObject* type = Py_TYPE(object);
    const auto& kept = *static_cast<const std::unordered_set<PyObject*>*>(context);
    return (type->tp_finalize != nullptr || type->tp_del != nullptr) && kept.count(object) == 0 ? 1 : 0;
  };
  return brontel_visit_tracked(has_finalizer, &streams) != 0;
}

}  // namespace

void PythonRuntime::end_process_if_nothing_is_left(int status) {
  {
    const py::gil_scoped_acquire gil;
    run_exit_steps();
    // Clearing the script's namespace and collecting garbage matter only
    // for the finalizers they run; without any, what the script keeps (a
    // listing's records among it) is not freed one object at a time.
    if (finalizers_are_left()) {
      clear_kept_modules(true);
      // The rest of what the script left is collected while the
      // interpreter is whole.
      collect_garbage();
      if (finalizers_are_left()) return;
    }
  }
  // What is left is memory, which the system takes back faster than the
  // interpreter frees it object by object (a few milliseconds with the
  // package loaded), and the libraries' own exit handlers, which free
  // theirs. Daemon threads end with the process, as they would anyway.
  flush_output();
  std::fflush(nullptr);
  _exit(status);
}

void PythonRuntime::flush_output() {
  if (!Py_IsInitialized()) return;
  PyGILState_STATE state = PyGILState_Ensure();
  for (const char* name : {"stdout", "stderr"}) {
    PyObject* stream = PySys_GetObject(name);
    if (stream && stream != Py_None) {
      PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
      if (!result) PyErr_Clear();
      Py_XDECREF(result);
    }
  }
  PyGILState_Release(state);
}

}  // namespace brontel
