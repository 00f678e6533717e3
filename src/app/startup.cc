#include "app/startup.h"

#include <atomic>

#include "config/config_file.h"
#include "core/console.h"
#include "core/fatal_exit.h"
#include "core/logger.h"

namespace brontel {
namespace {

std::atomic<bool> launched_by_zib{false};

}  // namespace

bool started_by_launcher() { return launched_by_zib; }
void mark_started_by_launcher() { launched_by_zib = true; }

void run_startup_sequence(const std::string& config_path, bool interactive) {
  try {
    const ConfigParser parser(config_path, interactive);
    // The choice of server is made here; signing in to it and filling the
    // catalogue join this sequence with the server-access layer.
    (void)parser.init();
  } catch (const InputInterrupted&) {
    console_write("\n");
    logger().emit(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of("configuration cancelled")}, {}, true);
    throw FatalExit{1};
  }
}

}  // namespace brontel
