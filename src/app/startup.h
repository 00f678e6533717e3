#pragma once
// The start-up sequence that every mode but help and version runs once:
// configuration, sign-in, then the catalogue.
#include <string>

namespace brontel {

// Runs the sequence with the configuration at `config_path`. May ask
// questions (interactive only) and may throw FatalExit after its message.
void run_startup_sequence(const std::string& config_path, bool interactive);

// True once the launcher (zib) runs this process.
bool started_by_launcher();
void mark_started_by_launcher();

}  // namespace brontel
