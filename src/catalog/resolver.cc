/*
 * Turns what a user typed for a job, connection, API or table into the catalogue record it means.
 * get_index_type decides from the text's form alone whether it is a number, an id, the end of an
 * id or a name, and find_in looks in the matching index. Sections come from the shared
 * client_cache() and are filled by quiet listings when absent, so a lookup may send a request.
 */
#include "catalog/resolver.h"

#include <cctype>

#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "core/console.h"
#include "core/text.h"

namespace brontel::catalog {
namespace {

// The cast is needed because isspace is undefined for negative values, which a plain char can hold
// for bytes of non-ASCII text.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view strip(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The decimal text of a whole number ("+007 " reads as "7"); none otherwise.
std::optional<std::string> whole_number(std::string_view text) {
  text = strip(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches blank text and a lone sign, which would otherwise pass the digit loop.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Works on text, so a long run of digits cannot overflow. "-007" gives "-7" and "-0" gives "0".
  return (negative && text != "0" ? "-" : "") + std::string(text);
}

bool all_of(std::string_view text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

Section load_section(std::string_view section) {
  if (section == "connections") {
    if (!client_cache().connections()) show_connections(true);
    return client_cache().connections();
  }
  if (!client_cache().jobs()) show_jobs(std::nullopt, true);
  return client_cache().jobs();
}

Section tables_of(const std::string& connection_id, bool reload) {
  Section tables = client_cache().tables(connection_id);
  if (!tables || reload) {
    // Lists without a query, so a reload brings in every table of the connection. The section must
    // be read again afterwards, as the listing enters a new one.
    show_tables(connection_id, true);
    tables = client_cache().tables(connection_id);
  }
  return tables;
}

}  // namespace

const std::vector<ObjectType>& object_types() {
  static const std::vector<ObjectType> table = {
      {"job", "Job", "jobs"},
      {"pipeline", "Job", "jobs"},
      {"datasource", "DataSource", "connections"},
      {"connection", "DataSource", "connections"},
      {"db", "DataSource", "connections"},
      {"api", "Api", "apis"},
      {"table", "", "tables"},
  };
  return table;
}

const ObjectType* find_object_type(std::string_view word) {
  for (const ObjectType& type : object_types()) {
    if (type.word == word) return &type;
  }
  return nullptr;
}

IndexKind get_index_type(std::string_view signature) {
  // The order settles overlaps: "123456" is a number, although its digits would also do for a
  // short id. A full id may use upper-case digits, a short one may not, so "12ab3F" is a name.
  if (whole_number(signature)) return IndexKind::kNumber;
  if (signature.size() == 24 && all_of(signature, is_hex_digit)) return IndexKind::kId;
  if (utf8_length(signature) == 6) {
    return all_of(signature, is_lower_hex_digit) ? IndexKind::kShortId : IndexKind::kName;
  }
  return IndexKind::kName;
}

std::string match_line(const OrderedIndex& index, const std::string& line) {
  for (const auto& [key, record] : index.entries()) {
    // Compares the end of each key with `line`; the first match in index order wins. With no match
    // `line` itself is returned, and find_in then looks it up as a full id.
    if (key.size() >= line.size() && key.compare(key.size() - line.size(), line.size(), line) == 0) return key;
  }
  return line;
}

Record find_in(const IndexTriple& triple, const std::string& signature) {
  switch (get_index_type(signature)) {
    // Dereferencing is sound because get_index_type returns kNumber only when whole_number gave a
    // value. The normalised text is the key, so " 007" finds position "7".
    case IndexKind::kNumber: return triple.number_index.find(*whole_number(signature));
    case IndexKind::kShortId: return triple.id_index.find(match_line(triple.id_index, signature));
    case IndexKind::kId: return triple.id_index.find(signature);
    case IndexKind::kName: return triple.name_index.find(signature);
  }
  return nullptr;
}

Record get_signature_v(std::string_view object_type, const std::string& signature) {
  const ObjectType* type = find_object_type(object_type);
  // Tables belong to a connection, which this call has no way to name; get_table looks them up.
  if (type == nullptr || type->section == "tables") return nullptr;
  if (type->section == "apis") {
    // Lists the APIs on every call, which also guarantees that the section dereferenced below
    // exists. They are keyed by name only, so a number or id finds nothing.
    show_apis(true);
    if (get_index_type(signature) != IndexKind::kName) return nullptr;
    return client_cache().apis()->find(signature);
  }
  const Section section = load_section(type->section);
  return section ? find_in(*section, signature) : nullptr;
}

Record get_connection_record(const std::string& signature) { return get_signature_v("datasource", signature); }

std::optional<ConnectionTable> split_connection_table(const std::string& text) {
  const auto dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  // Stops at a second dot: "a.b.c" gives "a" and "b". Without one, find returns npos, the length
  // becomes huge and substr cuts it to the end of the text.
  return ConnectionTable{text.substr(0, dot), text.substr(dot + 1, text.find('.', dot + 1) - dot - 1)};
}

Record find_connection_named(const std::string& name) {
  const auto named = [&]() -> Record {
    const Section connections = client_cache().connections();
    return connections ? connections->name_index.find(name) : nullptr;
  };
  if (Record found = named()) return found;
  // Forced, because a connection created within the last second would otherwise be missed. named()
  // then reads the section anew.
  show_connections(true, true);
  return named();
}

Record get_table(const std::optional<std::string>& source, const std::string& t) {
  const std::optional<std::string> connection_id = source ? source : client_cache().current_connection();
  if (!connection_id) return nullptr;
  Section tables = tables_of(*connection_id, false);
  Record table = tables ? find_in(*tables, t) : nullptr;
  // A miss may only mean that the section is old or was narrowed by a query, so the tables are
  // listed once more before giving up.
  if (!table) {
    tables = tables_of(*connection_id, true);
    table = tables ? find_in(*tables, t) : nullptr;
  }
  if (!table) console_write("table " + t + " not find in system\n");
  return table;
}

}  // namespace brontel::catalog
