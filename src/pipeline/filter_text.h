#pragma once
// The filter text of read_from ("id > 2 and name = x") as the server's
// conditions on a source node, and back.
#include <optional>
#include <string>

#include "core/json_text.h"

namespace brontel::pipeline {

// One condition per "and"-separated piece with exactly one comparison
// operator; other pieces are left out. None for no filter.
std::optional<JsonArray> filter_to_conditions(const std::optional<std::string>& filter);
// The conditions as quoted pieces joined by " and ".
std::string conditions_to_filter(const JsonArray& conditions);

}  // namespace brontel::pipeline
