#pragma once
// The embedded interpreter: started once by the launcher with the brontel
// package on its path, stopped when the launcher returns.
#include <Python.h>

#include <string>
#include <vector>

namespace brontel {

struct LauncherLayout {
  std::string executable;   // the launcher's own file
  std::string package_dir;  // the directory that holds the brontel package
  std::string shell_dir;    // ".cli" next to the launcher
};

LauncherLayout find_launcher_layout(const std::string& executable);

class PythonRuntime {
 public:
  // Starts the interpreter with sys.argv = `argv` and the package directory
  // first on sys.path, then imports brontel. Throws std::runtime_error.
  PythonRuntime(const std::vector<std::string>& argv, const LauncherLayout& layout);
  ~PythonRuntime();
  PythonRuntime(const PythonRuntime&) = delete;
  PythonRuntime& operator=(const PythonRuntime&) = delete;

  // Flushes sys.stdout and sys.stderr.
  static void flush_output();

  // A script's module, kept as python3 keeps __main__: its namespace lives
  // on while the exit functions run and is cleared before the rest.
  void keep_until_exit(PyObject* module);

  // Ends the process with `status` at once when tearing the interpreter down
  // could change nothing but the time it takes (see python_runtime.cc);
  // returns otherwise, and the destructor tears it down.
  void end_process_if_nothing_is_left(int status);

 private:
  void clear_kept_modules(bool clear_namespaces);

  std::vector<PyObject*> kept_modules_;  // owned references
};

}  // namespace brontel
