#pragma once
#include <string>

namespace brontel::cli {

// The version of this build: from "setup.py" at the root of a source tree
// the launcher runs from (three directories above its own file), else the
// version recorded at build time; "unknown" when neither can be read.
std::string lookup_version(const std::string& launcher_path);

// The version text found in a build description, or "" when none matches.
std::string version_from_build_description(const std::string& text);

// The absolute path of the running executable ("" when unknown).
std::string executable_path();

}  // namespace brontel::cli
