#pragma once
// The catalogue's indexes: records as the server returned them, shared by
// every index that holds them and handed out without copying.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_listing.h"
#include "core/json_text.h"

namespace brontel::catalog {

// A catalogue record: a value as the server returned it, or a record of a
// listing kept as text, parsed the first time it is read and kept from then
// on. Copies share the record and its parsed value.
class Record {
 public:
  Record() = default;
  Record(std::nullptr_t) {}  // NOLINT: as a null pointer would
  Record(std::shared_ptr<const Json> value) : value_(std::move(value)) {}  // NOLINT
  // Record `index` of `listing`.
  Record(std::shared_ptr<const JsonListing> listing, std::size_t index);
  // The records of `listing` at `positions`, in that order: what each of
  // them makes of its text is kept in one block for all, not one apiece.
  static std::vector<Record> of_listing(const std::shared_ptr<const JsonListing>& listing,
                                        const std::vector<std::size_t>& positions);

  const Json* get() const;
  const Json& operator*() const { return *get(); }
  const Json* operator->() const { return get(); }
  explicit operator bool() const { return value_ != nullptr || pending_ != nullptr; }
  bool operator==(std::nullptr_t) const { return !*this; }
  // The same record (not an equal one).
  bool operator==(const Record& other) const { return identity() == other.identity(); }
  // What copies of one record share, and no other record has.
  const void* identity() const { return pending_ ? static_cast<const void*>(pending_.get()) : value_.get(); }
  // The text the record was read from, when it came from a listing kept as text.
  std::optional<std::string_view> source_text() const;

 private:
  struct Pending;
  struct PendingBlock;
  std::shared_ptr<const Json> value_;
  std::shared_ptr<Pending> pending_;
};

// A map that keeps its keys in the order they were first added; assigning
// a key again replaces the record and keeps the key's place. Each key is
// stored once, in a deque of entries; the lookup table is a flat array of
// positions in it (open addressing, at most half full), so that filling
// an index from a large listing allocates no node per key and a copy is
// two plain copies.
class OrderedIndex {
 public:
  using Entry = std::pair<std::string, Record>;

  void assign(std::string key, Record record);
  // Adds `key` with `record` unless the index holds it; true when added.
  bool add_if_absent(std::string_view key, const Record& record);
  // Room for `count` keys, so that filling from a listing never rehashes.
  void reserve(std::size_t count);
  Record find(std::string_view key) const;
  const std::deque<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  // Eight bytes, so that the table of a large listing's keys takes half
  // the memory and the cache it would: the hash's low bits choose the slot,
  // its high half is kept to tell most other keys apart without reading them.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = 0;  // in entries_, plus one; 0 for a free slot
  };
  // The slot that holds `key`, or the free slot where it would go.
  Slot& slot_for(std::string_view key, std::uint64_t hash);
  const Slot& slot_for(std::string_view key, std::uint64_t hash) const;
  static Slot slot_of(std::uint64_t hash, std::size_t position);

  std::deque<Entry> entries_;
  std::vector<Slot> slots_;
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
  // The same with the record's id (its "id" field's text) already known.
  void add(std::string name, std::optional<std::string> id, std::size_t position, const Record& record);
  void reserve(std::size_t count);
  // The index of that kind; none for a short id, which is matched against ids first.
  const OrderedIndex* index(IndexKind kind) const;
};

// The text of a record's field: texts as they are, other values as JSON;
// none when the field is missing or null.
std::optional<std::string> field_text(const Json& record, std::string_view field);

}  // namespace brontel::catalog
