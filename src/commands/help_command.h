#pragma once
// The `help` (and `h`) line command: the command overview, the scripting
// library's help tables (`h lib`, `h lib NAME`), or the settings of one
// connector.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace brontel::commands {

void help(const std::string& argument);

void print_command_overview();

// Prints a connector's settings (its form schema) in a required and an
// optional group.
void print_connector_settings(const Json& properties);

// What a form schema's "visible" condition says the controlling value is
// ("True", "False", "not x", "x"); none when it cannot be read.
std::optional<std::string> read_condition(std::string_view condition);

}  // namespace brontel::commands
