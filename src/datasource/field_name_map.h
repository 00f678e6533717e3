#pragma once
// Two connector settings are spelled differently on the wire and for users.
#include <string>
#include <string_view>

namespace brontel::datasource {

// "addtionalString" → "additionalString", "masterSlaveAddress" →
// "primarySecondaryAddress"; any other name as it is.
std::string shown_field_name(std::string_view wire_name);
// The reverse: the name the server expects for a name users see.
std::string wire_field_name(std::string_view shown_name);

}  // namespace brontel::datasource
