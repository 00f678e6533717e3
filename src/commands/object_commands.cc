/*
 * Reads the words of `desc` and passes the table on to be described, returning true whenever the
 * command is dealt with, even by a warning.
 */
#include "commands/object_commands.h"

#include <vector>

#include "commands/command_words.h"
#include "core/logger.h"
#include "datasource/table_fields.h"

namespace brontel::commands {

bool desc(const std::string& argument, bool as_json) {
  const auto found = command_words("desc", argument);
  // The reason is already printed, so the command counts as handled.
  if (!found) return true;
  const std::vector<std::string>& words = *found;
  if (words.empty()) {
    log_warn("no desc datasource found");
    return true;
  }
  if (words.size() == 1) {
    datasource::desc_table(words[0], false, as_json);
    return true;
  }
  if (words[0] == "table") {
    datasource::desc_table(words[1], false, as_json);
    return true;
  }
  return false;
}

}  // namespace brontel::commands
