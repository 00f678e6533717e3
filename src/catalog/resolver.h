#pragma once
// Turns a user's word for an object (a position number, a 24-digit id, a
// 6-character short id or a name) into the catalogue's record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/index_triple.h"

namespace brontel::catalog {

// One row of the object-type table: the type word users type, the class of
// object it builds (empty for tables) and the catalogue section it reads.
struct ObjectType {
  std::string_view word;
  std::string_view object_class;
  std::string_view section;
};

// None for a word that is not in the table.
const ObjectType* find_object_type(std::string_view word);
const std::vector<ObjectType>& object_types();

IndexKind get_index_type(std::string_view signature);

// The first key of `index`, in its order, that ends with `line`; else `line`.
std::string match_line(const OrderedIndex& index, const std::string& line);

// The record of `signature` in `triple`: a short id is matched against the
// ids first, a number read as its decimal text. Null when not there.
Record find_in(const IndexTriple& triple, const std::string& signature);

// The catalogue record of a job, pipeline, datasource, connection, db or
// api; null when not found. Loads a section that is absent (APIs always).
Record get_signature_v(std::string_view object_type, const std::string& signature);

// The connection record of a signature (get_signature_v("datasource", ...)).
Record get_connection_record(const std::string& signature);

// "connection.table" (anything after a second dot left out) as its two
// names; none without a dot.
struct ConnectionTable {
  std::string connection;
  std::string table;
};
std::optional<ConnectionTable> split_connection_table(const std::string& text);

// The connection named exactly `name`; when the catalogue does not know it,
// the connections are listed again (quietly) once. Null when still unknown.
Record find_connection_named(const std::string& name);

// The table record of signature `t` within connection id `source` (default:
// the current connection); loads the tables when absent and reloads them
// once when `t` is not there. Prints "table {} not find in system" and
// returns null when it is still not found.
Record get_table(const std::optional<std::string>& source, const std::string& t);

}  // namespace brontel::catalog
