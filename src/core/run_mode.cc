/*
 * Keeps one process-wide atomic flag that threads may read and set without a lock.
 */
#include "core/run_mode.h"

#include <atomic>

namespace brontel {
namespace {

std::atomic<bool> shell{false};

}  // namespace

bool in_interactive_shell() { return shell.load(); }

void set_in_interactive_shell(bool in_shell) { shell.store(in_shell); }

}  // namespace brontel
