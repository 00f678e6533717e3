#pragma once
// The catalogue's indexes: records as the server returned them, shared by
// every index that holds them and handed out without copying.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::catalog {

using Record = std::shared_ptr<const Json>;

// A map that keeps its keys in the order they were first added; assigning
// a key again replaces the record and keeps the key's place. Each key is
// stored once: the lookup table views the keys of the entries, which a
// deque keeps in place.
class OrderedIndex {
 public:
  using Entry = std::pair<std::string, Record>;

  OrderedIndex() = default;
  OrderedIndex(const OrderedIndex& other);
  OrderedIndex& operator=(const OrderedIndex& other);
  OrderedIndex(OrderedIndex&&) = default;
  OrderedIndex& operator=(OrderedIndex&&) = default;

  void assign(std::string key, Record record);
  // Room for `count` keys, so that filling from a listing never rehashes.
  void reserve(std::size_t count);
  Record find(std::string_view key) const;
  const std::deque<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::deque<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> positions_;
};

// The kind of a user's word for one object.
enum class IndexKind { kNumber, kId, kShortId, kName };

// "number_index", "id_index", "short_id_index", "name_index".
std::string_view index_kind_name(IndexKind kind);

// Three indexes over the same records: by name, by id and by the record's
// position in the server's list (decimal text; skipped records leave gaps).
struct IndexTriple {
  OrderedIndex name_index;
  OrderedIndex id_index;
  OrderedIndex number_index;

  void add(std::string name, std::size_t position, const Record& record);
  void reserve(std::size_t count);
  // The index of that kind; none for a short id, which is matched against ids first.
  const OrderedIndex* index(IndexKind kind) const;
};

// The text of a record's field: texts as they are, other values as JSON;
// none when the field is missing or null.
std::optional<std::string> field_text(const Json& record, std::string_view field);

}  // namespace brontel::catalog
