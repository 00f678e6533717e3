#include "app/startup.h"

#include <atomic>

#include "catalog/startup_fill.h"
#include "config/config_file.h"
#include "config/signin.h"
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
    const SignInChoice choice = parser.init();
    // A failed self-hosted sign-in was reported; the session keeps its base
    // address and later requests fail on the server's side.
    if (choice.mode == SignInChoice::Mode::kSelfHosted) {
      (void)login_with_access_code(choice.server, choice.access_code, interactive);
    } else {
      (void)login_with_ak_sk(choice.ak, choice.sk, choice.server, interactive);
    }
    catalog::fill_catalogue_at_startup(interactive);
  } catch (const InputInterrupted&) {
    console_write("\n");
    logger().emit(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of("configuration cancelled")}, {}, true);
    throw FatalExit{1};
  }
}

}  // namespace brontel
