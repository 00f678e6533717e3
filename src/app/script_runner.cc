#include "app/script_runner.h"

#include <pybind11/embed.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/python_errors.h"
#include "app/python_runtime.h"

namespace py = pybind11;

namespace brontel {
namespace {

// Why the file cannot be read, in Python's words; "" when it can.
std::string unreadable_reason(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "[Errno " + std::to_string(errno) + "] " + std::strerror(errno);
  std::fgetc(file);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  return error ? "[Errno " + std::to_string(error) + "] " + std::strerror(error) : "";
}

// The script's code object. Compiled from here rather than by the loader, so
// that a SyntaxError carries no frame of the import machinery. The bytes go
// to the compiler as compile() hands them over (coding cookie and all), but
// not through compile(), which first asks whether they are an AST and so
// builds the ast module's hundred-odd node types: 2 ms of every script's
// start. A source with a NUL byte is left to compile(), for its own error.
py::object compile_script(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (source.find('\0') != std::string::npos) {
    return py::module_::import("builtins")
        .attr("compile")(py::bytes(source), path.string(), "exec", py::arg("dont_inherit") = true);
  }
  const auto filename = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(path.c_str()));
  if (!filename) throw py::error_already_set();
  PyCompilerFlags flags{0, PY_MINOR_VERSION};
  PyObject* code = Py_CompileStringObject(source.c_str(), filename.ptr(), Py_file_input, &flags, -1);
  if (code == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(code);
}

// Runs the code in the module's namespace straight from C++: no Python
// frame of the runner sits below the script's, so its traceback shows the
// script's own frames, as under `python3 script.py`.
void run_in_module(const py::object& code, const py::object& module) {
  const py::dict globals = module.attr("__dict__");
  if (!globals.contains("__builtins__")) globals["__builtins__"] = py::module_::import("builtins");  // as exec() does
  PyObject* result = PyEval_EvalCode(code.ptr(), globals.ptr(), globals.ptr());
  if (result == nullptr) throw py::error_already_set();
  Py_DECREF(result);
}

}  // namespace

namespace {

// `before_running` is told of the module before its code runs.
py::object load_file_as_module(const std::string& path,
                               const std::function<void(const py::object&)>& before_running = nullptr) {
  namespace fs = std::filesystem;
  const fs::path absolute = fs::absolute(path);
  const std::string module_name = absolute.stem().string();
  // importlib.util's spec_from_file_location and module_from_spec, taken
  // from the import system's own modules, loaded before any script runs:
  // importlib.util imports contextlib and with it most of collections, a
  // third of an empty script's time, and importlib itself imports warnings.
  auto external = py::module_::import("_frozen_importlib_external");
  auto loader = external.attr("SourceFileLoader")(module_name, absolute.string());
  auto module_spec =
      external.attr("spec_from_file_location")(module_name, absolute.string(), py::arg("loader") = loader);
  auto module = py::module_::import("_frozen_importlib").attr("module_from_spec")(module_spec);
  if (before_running) before_running(module);
  run_in_module(compile_script(absolute), module);
  return module;
}

}  // namespace

PyObject* run_file_as_module(const std::string& path) {
  try {
    return load_file_as_module(path).release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
    return nullptr;
  }
}

int run_script_file(const std::string& path, PythonRuntime& runtime) {
  if (const auto reason = unreadable_reason(path); !reason.empty()) {
    write_error_stream("zib: can't open file '" + path + "': " + reason + "\n");
    return 2;
  }
  try {
    py::module_::import("sys").attr("path").attr("insert")(0, std::filesystem::absolute(path).parent_path().string());
    load_file_as_module(path, [&](const py::object& module) { runtime.keep_until_exit(module.ptr()); });
    return 0;
  } catch (py::error_already_set& error) {
    return report_uncaught(error);
  }
}

}  // namespace brontel
