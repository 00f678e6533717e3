#include "app/startup.h"

#include <atomic>

#include "config/config_file.h"
#include "config/signin.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"

namespace brontel {
namespace {

std::atomic<bool> launched_by_zib{false};

void sign_in(const std::string& config_path, bool interactive) {
  const ConfigParser parser(config_path, interactive);
  const SignInChoice choice = parser.init();
  // A failed self-hosted sign-in was reported; the session keeps its base
  // address and later requests fail on the server's side.
  if (choice.mode == SignInChoice::Mode::kSelfHosted) {
    (void)login_with_access_code(choice.server, choice.access_code, interactive);
  } else {
    (void)login_with_ak_sk(choice.ak, choice.sk, choice.server, interactive);
  }
}

// Runs `steps`; Ctrl-C (at a question or while waiting for the server) ends
// the program with one line.
template <class Steps>
void ending_on_interrupt(Steps&& steps) {
  try {
    steps();
  } catch (const InputInterrupted&) {
    console_write("\n");
    throw FatalError(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of("configuration cancelled")});
  }
}

}  // namespace

bool started_by_launcher() { return launched_by_zib; }
void mark_started_by_launcher() { launched_by_zib = true; }

void run_startup_sequence(const std::string& config_path, bool interactive) {
  if (!interactive) {
    StartupInAdvance(config_path).finish();
    return;
  }
  ending_on_interrupt([&] {
    sign_in(config_path, true);
    catalog::fill_catalogue_at_startup(true);
  });
}

StartupInAdvance::StartupInAdvance(const std::string& config_path)
    : held_text_(std::make_shared<std::string>()), signed_in_([config_path, held_text = held_text_] {
        const ConsoleCapture capture(*held_text);
        sign_in(config_path, false);
        return std::make_unique<catalog::StartupListings>();
      }) {}

void StartupInAdvance::finish() {
  ending_on_interrupt([&] {
    std::unique_ptr<catalog::StartupListings> listings;
    try {
      listings = signed_in_.get();
    } catch (const InputInterrupted&) {
      throw;  // the sign-in may still be running: its text is not complete
    } catch (...) {
      console_write(*held_text_);
      throw;
    }
    console_write(*held_text_);
    catalog::fill_catalogue_at_startup(false, std::move(listings));
  });
}

}  // namespace brontel
