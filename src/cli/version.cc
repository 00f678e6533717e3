/*
 * Finds the version to report and the path of the running program. lookup_version searches a
 * setup.py above the launcher with version_from_build_description and falls back to the text
 * compiled in.
 */
#include "cli/version.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace brontel::cli {

std::string version_from_build_description(const std::string& text) {
  // Tried in order, so a quoted version wins over a bare one; the bare form stops at a comma or
  // space.
  static const std::regex patterns[] = {
      std::regex(R"(version\s*=\s*['"]([^'"]*)['"])"),
      std::regex(R"(version\s*=\s*([0-9][^,\s]*))"),
      std::regex(R"(__version__\s*=\s*['"]([^'"]*)['"])"),
  };
  std::smatch match;
  for (const auto& pattern : patterns)
    if (std::regex_search(text, match, pattern)) return match[1].str();
  return "";
}

std::string lookup_version(const std::string& launcher_path) {
  try {
    namespace fs = std::filesystem;
    // For "/src/build/bin/zib" this gives "/src".
    const fs::path root = fs::path(launcher_path).parent_path().parent_path().parent_path();
    const fs::path build_description = root / "setup.py";
    std::error_code ec;
    if (!launcher_path.empty() && fs::is_regular_file(build_description, ec)) {
      std::ifstream in(build_description);
      std::stringstream text;
      text << in.rdbuf();
      if (auto found = version_from_build_description(text.str()); !found.empty()) return found;
    }
#ifdef BRONTEL_VERSION
    return BRONTEL_VERSION;
#else
    return "unknown";
#endif
  } catch (...) {
    return "unknown";
  }
}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path makes lookup_version skip setup.py.
  return ec ? "" : path.string();
}

}  // namespace brontel::cli
