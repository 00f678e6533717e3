#pragma once
// The embedded interpreter: started once by the launcher with the brontel
// package on its path, stopped when the launcher returns.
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
};

}  // namespace brontel
