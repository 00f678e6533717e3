/*
 * Translates connector setting names between the wire and the user's spelling. Both functions scan
 * the same table of pairs in opposite directions, so a pair added there works both ways, and other
 * names pass through unchanged.
 */
#include "datasource/field_name_map.h"

#include <array>
#include <utility>

namespace brontel::datasource {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kWireToShown = {{
    {"addtionalString", "additionalString"},
    {"masterSlaveAddress", "primarySecondaryAddress"},
}};

}  // namespace

std::string shown_field_name(std::string_view wire_name) {
  for (const auto& [wire, shown] : kWireToShown) {
    if (wire == wire_name) return std::string(shown);
  }
  return std::string(wire_name);
}

std::string wire_field_name(std::string_view shown_name) {
  for (const auto& [wire, shown] : kWireToShown) {
    if (shown == shown_name) return std::string(wire);
  }
  return std::string(shown_name);
}

}  // namespace brontel::datasource
