// zib: answers -v and -h on its own, then loads libbrontel (and with it the
// Python interpreter) for every other mode.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/help_screens.h"
#include "cli/version.h"

namespace {

using BrontelMain = int (*)(int, char**);

int run_with_library(int argc, char** argv, const std::string& self) {
  const auto library = std::filesystem::path(self).parent_path().parent_path() / "lib" / "libbrontel.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    std::fprintf(stderr, "zib: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<BrontelMain>(dlsym(handle, "brontel_main"));
  if (!entry) {
    std::fprintf(stderr, "zib: %s has no entry point\n", library.c_str());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LC_ALL", "en_US.utf8", 1);
  if (argc > 1) {
    const auto parsed = brontel::cli::parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "%szib: error: %s\n", brontel::cli::usage_line().c_str(), parsed.error.c_str());
      return 2;
    }
    if (parsed.args.version) {
      std::printf("brontel version %s\n", brontel::cli::lookup_version(brontel::cli::executable_path()).c_str());
      return 0;
    }
    if (parsed.args.help) {
      const auto screen = parsed.args.project ? brontel::cli::project_help_screen()
                                              : brontel::cli::general_help_screen();
      std::fputs(screen.c_str(), stdout);
      return 0;
    }
  }
  return run_with_library(argc, argv, brontel::cli::executable_path());
}
