#include "app/python_runtime.h"

#include <pybind11/embed.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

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
  flush_output();
  Py_FinalizeEx();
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
