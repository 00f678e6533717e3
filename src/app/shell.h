#pragma once
#include "app/python_runtime.h"

namespace brontel {

// Opens the interactive shell: prompts "zib> ", no banner, its state kept
// in the layout's ".cli" directory (or one under the home directory when that
// cannot be written). The interactive start-up runs in the shell's namespace
// before the first prompt. Returns the exit status.
int run_interactive_shell(const LauncherLayout& layout);

// The shell configuration file written on the first interactive start.
extern const char* const kShellConfigText;

}  // namespace brontel
