#pragma once
// The "Flow updated: ..." lines builder calls print in the interactive
// shell only.
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/run_mode.h"
#include "core/text.h"

namespace brontel::flow {

inline void say_in_shell(bool quiet, std::string_view text) {
  if (in_interactive_shell() && !quiet) console_write(concat({text, "\n"}));
}

}  // namespace brontel::flow
