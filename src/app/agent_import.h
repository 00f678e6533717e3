#pragma once
// On an interactive start in the directory of a locally installed agent,
// its "application.yml" names the server and access code to use.
#include <string>

namespace brontel {

// Reads ".workDir" / "application.yml" in `directory` and, when the agent
// names a backend, writes ~/.brontel/config.ini with its server and access
// code. Problems are printed as "Error parsing application.yml: ...".
void import_agent_configuration(const std::string& directory);

// The server part of an agent's backend URL.
std::string server_from_backend_url(std::string url);

}  // namespace brontel
