/*
 * Makes the records of a listing findable by name, id and number, and puts off parsing a record's
 * JSON until it is first read. IndexTriple::add files one record under up to three keys, each in
 * an OrderedIndex of its own. An OrderedIndex holds its entries in the order their keys were first
 * added, beside a hash table that stores positions in that list rather than keys. Records made
 * from a listing point into one shared block, so a value parsed through one copy is there for the
 * others.
 */
#include "catalog/index_triple.h"

#include <functional>
#include <limits>
#include <stdexcept>
#include <mutex>
#include <utility>

namespace brontel::catalog {

struct Record::Pending {
  const JsonListing* listing = nullptr;  // kept alive by the block that holds this
  std::size_t index = 0;
  std::once_flag parsed;
  std::shared_ptr<const Json> value;
};

// The pending records of one listing, which each record's pointer shares.
struct Record::PendingBlock {
  PendingBlock(std::shared_ptr<const JsonListing> from, std::size_t count)
      : listing(std::move(from)), pending(new Pending[count]) {}
  std::shared_ptr<const JsonListing> listing;
  // An array of fixed size, since a std::once_flag can be neither copied nor moved.
  std::unique_ptr<Pending[]> pending;
};

Record::Record(std::shared_ptr<const JsonListing> listing, std::size_t index)
    : Record(of_listing(listing, {index}).front()) {}

std::vector<Record> Record::of_listing(const std::shared_ptr<const JsonListing>& listing,
                                       const std::vector<std::size_t>& positions) {
  const auto block = std::make_shared<PendingBlock>(listing, positions.size());
  std::vector<Record> records(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Pending& pending = block->pending[i];
    pending.listing = block->listing.get();
    pending.index = positions[i];
    // Points at one Pending but shares ownership of the whole block: a single surviving record
    // keeps the listing and its neighbours' parsed values alive.
    records[i].pending_ = std::shared_ptr<Pending>(block, &pending);
  }
  return records;
}

const Json* Record::get() const {
  if (value_ != nullptr || pending_ == nullptr) return value_.get();
  Pending& pending = *pending_;
  // Threads that read the same record at once wait for one parse; if it throws, the flag stays
  // unset and the next call tries again.
  std::call_once(pending.parsed,
                 [&] { pending.value = std::make_shared<const Json>(pending.listing->record(pending.index)); });
  return pending.value.get();
}

std::optional<std::string_view> Record::source_text() const {
  if (pending_ == nullptr) return std::nullopt;
  return pending_->listing->record_text(pending_->index);
}

namespace {

std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>()(key); }
std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

// Probes linearly from the hash's low bits to the key's slot, or to the free one (position 0)
// where it belongs. Needs a table that is not empty, has a power of two as its size for the mask,
// and has a free slot to end the search; reserve() sees to all three. The tag, the hash's high
// half, spares most comparisons of differing keys.
const OrderedIndex::Slot& OrderedIndex::slot_for(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.position == 0 || (slot.tag == tag && entries_[slot.position - 1].first == key)) return slot;
  }
}

OrderedIndex::Slot& OrderedIndex::slot_for(std::string_view key, std::uint64_t hash) {
  return const_cast<Slot&>(std::as_const(*this).slot_for(key, hash));
}

// The slot of the entry at `position` (from 0) whose key has `hash`.
OrderedIndex::Slot OrderedIndex::slot_of(std::uint64_t hash, std::size_t position) {
  return {tag_of(hash), static_cast<std::uint32_t>(position + 1)};
}

// A key already present keeps its place in the order and gets the new record.
void OrderedIndex::assign(std::string key, Record record) {
  // Must come before slot_for: growing replaces the slots and would leave the reference dangling.
  reserve(entries_.size() + 1);
  const std::uint64_t hash = key_hash(key);
  Slot& slot = slot_for(key, hash);
  if (slot.position != 0) {
    entries_[slot.position - 1].second = std::move(record);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(record));
  slot = slot_of(hash, entries_.size() - 1);
}

bool OrderedIndex::add_if_absent(std::string_view key, const Record& record) {
  reserve(entries_.size() + 1);
  const std::uint64_t hash = key_hash(key);
  Slot& slot = slot_for(key, hash);
  if (slot.position != 0) return false;
  // The key is copied only here, once it is known to be new.
  entries_.emplace_back(std::string(key), record);
  slot = slot_of(hash, entries_.size() - 1);
  return true;
}

// Keeps at least two slots per entry: 16 slots serve 8 entries, and a ninth makes 32.
void OrderedIndex::reserve(std::size_t count) {
  if (2 * count <= slots_.size()) return;
  // Slots store position + 1 in 32 bits.
  if (count >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("an index of more than 4 billion keys");
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  slots_.assign(capacity, Slot{});
  // Entries stay where they are; only their slots are worked out again, as these depend on the
  // mask.
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const std::uint64_t hash = key_hash(entries_[position].first);
    slot_for(entries_[position].first, hash) = slot_of(hash, position);
  }
}

Record OrderedIndex::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slot_for(key, key_hash(key));
  return slot.position == 0 ? nullptr : entries_[slot.position - 1].second;
}

std::string_view index_kind_name(IndexKind kind) {
  switch (kind) {
    case IndexKind::kNumber: return "number_index";
    case IndexKind::kId: return "id_index";
    case IndexKind::kShortId: return "short_id_index";
    case IndexKind::kName: return "name_index";
  }
  return "name_index";
}

void IndexTriple::add(std::string name, std::size_t position, const Record& record) {
  add(std::move(name), field_text(*record, "id"), position, record);
}

// Takes the id from the caller, so the record itself is not read here. When two records share a
// name, the later one answers to it, while the earlier stays reachable by its own id and number.
void IndexTriple::add(std::string name, std::optional<std::string> id, std::size_t position, const Record& record) {
  name_index.assign(std::move(name), record);
  if (id) id_index.assign(std::move(*id), record);
  number_index.assign(std::to_string(position), record);
}

void IndexTriple::reserve(std::size_t count) {
  name_index.reserve(count);
  id_index.reserve(count);
  number_index.reserve(count);
}

const OrderedIndex* IndexTriple::index(IndexKind kind) const {
  switch (kind) {
    case IndexKind::kNumber: return &number_index;
    case IndexKind::kId: return &id_index;
    case IndexKind::kName: return &name_index;
    // No index is kept for short ids, so callers must expect null.
    case IndexKind::kShortId: return nullptr;
  }
  return nullptr;
}

std::optional<std::string> field_text(const Json& record, std::string_view field) {
  const auto* object = record.if_object();
  if (object == nullptr) return std::nullopt;
  const auto member = object->find(field);
  if (member == object->end() || member->value().is_null()) return std::nullopt;
  const Json& value = member->value();
  // A string comes without its quotes, other values as JSON text: both "7" and 7 give the key 7.
  return value.is_string() ? std::string(value.get_string()) : to_json_text(value);
}

}  // namespace brontel::catalog
