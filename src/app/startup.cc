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
// The shell's start-up, begun by the launcher while IPython loads.
std::atomic<StartupInAdvance*> shell_startup{nullptr};

constexpr const char* kConfigurationCancelled = "configuration cancelled";
constexpr const char* kStartupInterrupted = "start-up interrupted";

// Runs `steps`; Ctrl-C ends the program with `message` on one line.
template <class Steps>
auto ending_on_interrupt(const char* message, Steps&& steps) {
  try {
    return steps();
  } catch (const InputInterrupted&) {
    console_write("\n");
    throw FatalError(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of(message)});
  }
}

// The configuration: read, or asked for (interactive). Ctrl-C at a question
// cancels the configuration.
SignInChoice read_configuration(const std::string& config_path, bool interactive) {
  return ending_on_interrupt(kConfigurationCancelled,
                             [&] { return ConfigParser(config_path, interactive).init(); });
}

// Ctrl-C while the shell signs in or lists stops the start-up, not the
// shell: the user gets the prompt with what was had by then.
template <class Steps>
void shell_steps(Steps&& steps) {
  try {
    steps();
  } catch (const InputInterrupted&) {
    console_write("\n");
    log_warn("{}", kStartupInterrupted);
  }
}

void sign_in(const SignInChoice& choice, bool interactive) {
  // A failed self-hosted sign-in was reported; the session keeps its base
  // address and later requests fail on the server's side.
  if (choice.mode == SignInChoice::Mode::kSelfHosted) {
    (void)login_with_access_code(choice.server, choice.access_code, interactive);
  } else {
    (void)login_with_ak_sk(choice.ak, choice.sk, choice.server, interactive);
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
  if (StartupInAdvance* begun = shell_startup.exchange(nullptr)) {
    begun->finish();
    return;
  }
  const SignInChoice choice = read_configuration(config_path, true);
  shell_steps([&] {
    sign_in(choice, true);
    catalog::fill_catalogue_at_startup(true);
  });
}

void begin_shell_startup(StartupInAdvance& startup) { shell_startup.store(&startup); }

void forget_shell_startup() { shell_startup.store(nullptr); }

StartupInAdvance::StartupInAdvance(const std::string& config_path, bool interactive)
    : interactive_(interactive),
      held_text_(std::make_shared<std::string>()),
      signed_in_([config_path, interactive, held_text = held_text_] {
        const ConsoleCapture capture(*held_text);
        // A file that exists is read alike with or without questions.
        sign_in(read_configuration(config_path, false), interactive);
        return std::make_unique<catalog::StartupListings>();
      }) {}

void StartupInAdvance::finish() {
  const auto steps = [&] {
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
    catalog::fill_catalogue_at_startup(interactive_, std::move(listings));
  };
  if (interactive_) {
    shell_steps(steps);
  } else {
    ending_on_interrupt(kStartupInterrupted, steps);
  }
}

}  // namespace brontel
