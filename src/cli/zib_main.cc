// zib: answers -v and -h on its own, then loads libbrontel (and with it the
// Python interpreter) for every other mode.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/error_boundary.h"
#include "cli/help_screens.h"
#include "cli/version.h"

namespace {

using BrontelMain = int (*)(int, char**);

// libbrontel keeps its own scope: the symbols it exports reach the extension
// module through its own link, and nothing it loads is put in front of the
// libraries Python's modules use.
int run_with_library(int argc, char** argv, const std::string& self) {
  const auto library = std::filesystem::path(self).parent_path().parent_path() / "lib" / BRONTEL_LIBRARY_FILE;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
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

// Large listings build JSON trees of hundreds of megabytes, and faulting
// their memory in 4 KiB pages one at a time costs more than building them.
// glibc backs its heap with transparent huge pages, and keeps bodies of up
// to 32 MB on that heap, when GLIBC_TUNABLES asks for it; it reads that
// only when a process starts, so zib starts itself once more with the
// setting, and the second start gives the environment back as it was, for
// the programs Python scripts run. One arena for every thread keeps the huge
// pages for the threads that read listings too, and lets each thread reuse
// memory another freed. The heap's top is given back only past 32 MB too:
// trimmed after each request's buffers, it was faulted in again, a huge page
// cleared at a time, by the next request. A user who tunes malloc keeps
// their own.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kSavedTunables = "BRONTEL_SAVED_GLIBC_TUNABLES";
constexpr std::string_view kMallocTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=33554432:"
    "glibc.malloc.arena_max=1";

// `saved` is "0" when there was no setting, "1" and the setting otherwise.
void restore_tunables(const std::string& saved) {
  if (!saved.empty() && saved[0] == '1') {
    setenv(kTunables, saved.c_str() + 1, 1);
  } else {
    unsetenv(kTunables);
  }
  unsetenv(kSavedTunables);
}

// The process runs its own file again by name: a start through
// /proc/self/exe would name the process "exe" in ps and top.
void restart_with_malloc_settings(char** argv) {
  if (const char* saved = std::getenv(kSavedTunables)) {
    restore_tunables(saved);
    return;
  }
  const char* own = std::getenv(kTunables);
  const std::string own_text = own != nullptr ? own : "";
  if (own_text.find("glibc.malloc.") != std::string::npos) return;
  const std::string saved = own != nullptr ? "1" + own_text : "0";
  setenv(kSavedTunables, saved.c_str(), 1);
  const std::string tunables(kMallocTunables);
  setenv(kTunables, (own_text.empty() ? tunables : own_text + ":" + tunables).c_str(), 1);
  const std::string self = brontel::cli::executable_path();
  if (!self.empty()) execv(self.c_str(), argv);
  restore_tunables(saved);  // not restarted: go on as is
}

int launch(int argc, char** argv) {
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
  restart_with_malloc_settings(argv);
  return run_with_library(argc, argv, brontel::cli::executable_path());
}

}  // namespace

int main(int argc, char** argv) {
  return brontel::cli::run_reporting_exceptions([&] { return launch(argc, argv); });
}
