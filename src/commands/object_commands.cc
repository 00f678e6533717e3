#include "commands/object_commands.h"

#include "core/logger.h"
#include "datasource/table_fields.h"

namespace brontel::commands {

void desc(const std::string& argument) {
  if (argument.empty()) {
    logger().emit(LogLevel::kWarn, {LogValue::of("no desc datasource found")}, {}, true);
    return;
  }
  const auto blank = argument.find(' ');
  if (blank == std::string::npos) {
    datasource::desc_table(argument, false);
    return;
  }
  if (argument.substr(0, blank) == "table") {
    const auto start = argument.find_first_not_of(' ', blank);
    const auto end = start == std::string::npos ? std::string::npos : argument.find(' ', start);
    datasource::desc_table(start == std::string::npos ? "" : argument.substr(start, end - start), false);
    return;
  }
  // Describing a job or a connection goes through the object operations.
  logger().emit(LogLevel::kWarn,
                {LogValue::of("desc {}: only tables can be described in this version"), LogValue::of(argument)}, {},
                true);
}

}  // namespace brontel::commands
