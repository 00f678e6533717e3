#pragma once
// A table's fields: the field records as the server keeps them, or a
// nested map that shows each field's type (the engine of `desc`).
#include <optional>
#include <string>

#include "core/json_text.h"

namespace brontel::datasource {

// The fields of table `t` of connection id `source` (default: the current
// connection): with `whole` the field records, otherwise the display map.
// None without a connection or when the table is not found (reported).
std::optional<Json> get_table_fields(const std::string& t, bool whole = false,
                                     const std::optional<std::string>& source = std::nullopt);

// The display map of field records: "address.city" nests city under
// address; a field shows its type, then " primary_key" and " unique" when set.
Json display_map(const Json& field_records);

// Describes a table of the current connection ("users") or of a named one
// ("mysql1.users"); naming the connection by id or short id makes it current.
// `as_json` prints the server's field records instead of the type map.
void desc_table(const std::string& line, bool quiet = true, bool as_json = false);

}  // namespace brontel::datasource
