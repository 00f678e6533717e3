/*
 * Takes the server and access code from a local agent's YAML configuration and writes them as the
 * [backend] section of the client's own configuration file. Both values are read and checked
 * before the write, so a parse or type error leaves the existing configuration untouched. Standard
 * exceptions end here as one console line, and the caller goes on.
 */
#include "app/agent_import.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/config_file.h"
#include "core/console.h"
#include "core/paths.h"
#include "core/text.h"

namespace brontel {
namespace {

namespace fs = std::filesystem;

// The agent's configuration file, if this directory names one.
std::string candidate_file(const fs::path& directory) {
  std::error_code ec;
  const fs::path marker = directory / ".workDir";
  if (fs::exists(marker, ec)) {
    std::ifstream in(marker);
    std::stringstream text;
    text << in.rdbuf();
    // A marker that holds a path wins even when no application.yml exists there; the caller then
    // finds no file and imports nothing. A blank marker falls through to the local file.
    if (const std::string work_dir(trim(text.str())); !work_dir.empty()) return (fs::path(work_dir) / "application.yml").string();
  }
  const fs::path local = directory / "application.yml";
  return fs::exists(local, ec) ? local.string() : "";
}

// node[key] as a text, "" when absent; a value of the wrong kind is an error.
YAML::Node child(const YAML::Node& node, const char* key) {
  // A missing or null level yields a null node, so chained lookups run on to an empty text instead
  // of failing.
  if (!node || node.IsNull()) return YAML::Node();
  if (!node.IsMap()) throw std::runtime_error(std::string("expected a mapping above '") + key + "'");
  return node[key];
}

std::string text_at(const YAML::Node& root, const char* section, const char* key) {
  const YAML::Node value = child(child(child(root, "orvane"), section), key);
  if (!value || value.IsNull()) return "";
  if (!value.IsScalar()) throw std::runtime_error(std::string("'") + key + "' is not a text");
  return value.as<std::string>();
}

void replace_every(std::string& text, const std::string& what) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) text.erase(pos, what.size());
}

}  // namespace

std::string server_from_backend_url(std::string url) {
  replace_every(url, "http://");
  replace_every(url, "/api/");
  replace_every(url, "https://");
  return url;
}

void import_agent_configuration(const std::string& directory) {
  try {
    const std::string file = candidate_file(directory);
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) return;
    const YAML::Node root = YAML::LoadFile(file);
    if (!root || root.IsNull()) throw std::runtime_error(file + " is empty");
    if (!root.IsMap()) throw std::runtime_error(file + " does not hold a mapping");
    const std::string access_code = text_at(root, "cloud", "accessCode");
    const std::string backend_url = text_at(root, "conf", "backendUrl");
    // Without a backend URL nothing is written; a missing access code alone is written as empty.
    if (backend_url.empty()) return;
    const std::string server = server_from_backend_url(backend_url);
    write_private_file(get_configuration_path(),
                       "[backend]\nserver = " + server + "\naccess_code = " + access_code + "\n");
  } catch (const std::exception& e) {
    console_write(std::string("Error parsing application.yml: ") + e.what() + "\n");
  }
}

}  // namespace brontel
