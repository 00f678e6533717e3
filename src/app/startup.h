#pragma once
// The start-up sequence that every mode but help and version runs once:
// configuration, sign-in, then the catalogue.
#include <memory>
#include <string>

#include "catalog/startup_fill.h"
#include "net/background_call.h"

namespace brontel {

// Runs the sequence with the configuration at `config_path`. May ask
// questions (interactive only) and may throw FatalError.
void run_startup_sequence(const std::string& config_path, bool interactive);

// The sequence without questions, begun ahead: reading the configuration,
// signing in and asking for the listings run on threads of their own from
// construction (while the interpreter starts, say), their console text held
// back. finish() shows that text and completes the sequence on the calling
// thread, as run_startup_sequence would have run it there.
// `interactive` is the shell's form: the welcome line, and Ctrl-C in
// finish() ends the start-up only.
class StartupInAdvance {
 public:
  explicit StartupInAdvance(const std::string& config_path, bool interactive = false);
  void finish();

 private:
  bool interactive_;
  std::shared_ptr<std::string> held_text_;
  net::BackgroundCall<std::unique_ptr<catalog::StartupListings>> signed_in_;
};

// The shell's start-up begun ahead (its configuration file exists): the
// shell's run_startup_sequence finishes it instead of starting over. The
// launcher forgets it before it ends.
void begin_shell_startup(StartupInAdvance& startup);
void forget_shell_startup();

// True once the launcher (zib) runs this process.
bool started_by_launcher();
void mark_started_by_launcher();

}  // namespace brontel
