#include "commands/completion.h"

#include <atomic>
#include <string_view>
#include <unordered_set>

#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "flow/pipeline.h"

namespace brontel::commands {
namespace {

std::vector<std::string> names_in(const catalog::OrderedIndex& index) {
  std::vector<std::string> names;
  names.reserve(index.size());
  for (const auto& [name, record] : index.entries()) names.push_back(name);
  return names;
}

// The names TAB offers after a line command, from what the catalogue holds:
// "connections", "tables" (of the connection in use), "flows" (the tasks,
// then this session's flows) or "apis". Tables and APIs the start-up does
// not list are listed once, quietly, when the catalogue has none.
std::vector<std::string> completion_names(const std::string& kind) {
  auto& cache = catalog::client_cache();
  if (kind == "connections") {
    const catalog::Section connections = cache.connections();
    return connections ? names_in(connections->name_index) : std::vector<std::string>();
  }
  if (kind == "tables") {
    const auto current = cache.current_connection();
    if (!current) return {};
    catalog::list_tables_once(*current);
    const catalog::Section tables = cache.tables(*current);
    return tables ? names_in(tables->name_index) : std::vector<std::string>();
  }
  if (kind == "flows") {
    const catalog::Section jobs = cache.jobs();
    std::vector<std::string> names = jobs ? names_in(jobs->name_index) : std::vector<std::string>();
    std::unordered_set<std::string> seen(names.begin(), names.end());
    for (const auto& [name, flow] : flow::flows().all()) {
      if (seen.insert(name).second) names.push_back(name);
    }
    return names;
  }
  if (kind == "apis") {
    static std::atomic<bool> listed{false};
    catalog::NameIndex apis = cache.apis();
    if ((!apis || apis->empty()) && !listed.exchange(true)) {
      catalog::show_apis(true);
      apis = cache.apis();
    }
    return apis ? names_in(*apis) : std::vector<std::string>();
  }
  throw InvalidValue("no names of kind " + py_str_repr(kind) + " are offered");
}

// A name as the line commands split it back: quoted when it has blanks,
// quotes or backslashes.
std::string shell_word(const std::string& name) {
  if (name.find_first_of(" \t\n\r\f\v'\"\\") == std::string::npos) return name;
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return quoted + "'";
}

// The names as typed on a line (quoted where needed) that begin with `prefix`.
std::vector<std::string> words_starting_with(const std::vector<std::string>& names, const std::string& prefix,
                                             bool ignore_case) {
  const std::string folded_prefix = ignore_case ? ascii_lower(prefix) : prefix;
  std::vector<std::string> words;
  for (const std::string& name : names) {
    std::string word = shell_word(name);
    const std::string_view start = std::string_view(word).substr(0, prefix.size());
    if (ignore_case ? ascii_lower(std::string(start)) == folded_prefix : start == prefix)
      words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::vector<std::string> completion_words(const std::string& kind, const std::string& prefix, bool ignore_case) {
  return words_starting_with(completion_names(kind), prefix, ignore_case);
}

}  // namespace brontel::commands
