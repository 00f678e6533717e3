#include "core/text_ids.h"

#include <algorithm>
#include <cstring>

namespace brontel {
namespace {

std::uint64_t load_bytes(const char* data, std::size_t count) {
  std::uint64_t value = 0;
  std::memcpy(&value, data, count);
  return value;
}

// The lookup runs for every key of every record, so a text is hashed by its
// length and its first and last eight bytes. Multiplications carry every
// input bit only into the high bits of the product: the slot is taken from
// the top.
std::uint64_t text_hash(std::string_view text) {
  const std::size_t size = text.size();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (size >= 8) {
    head = load_bytes(text.data(), 8);
    tail = load_bytes(text.data() + size - 8, 8);
  } else {
    head = load_bytes(text.data(), size);
  }
  return ((head * 0x9E3779B97F4A7C15ULL) ^ tail ^ size) * 0xFF51AFD7ED558CCDULL;
}

}  // namespace

TextIds::TextIds() : slots_(kSlots) {}

TextIds::Id TextIds::find_or_add(std::string_view text) {
  if (text.size() > kLongestText) return Id::none();
  const std::uint64_t hash = text_hash(text);
  std::size_t at = static_cast<std::size_t>(hash >> (64 - kSlotBits));
  while (slots_[at] != 0) {
    const Entry& entry = entries_[slots_[at] - 1];
    if (entry.hash == hash && entry.holds(text)) return Id::of(slots_[at] - 1, false);
    at = (at + 1) & (kSlots - 1);
  }
  if (entries_.size() >= kMostTexts) return Id::none();
  Entry& entry = entries_.emplace_back();
  entry.hash = hash;
  entry.size = static_cast<std::uint8_t>(text.size());
  std::memcpy(entry.bytes, text.data(), text.size());
  slots_[at] = static_cast<std::uint32_t>(entries_.size());
  return Id::of(slots_[at] - 1, true);
}

TextIds::Id TextIds::find_or_add_missed(std::size_t position, std::string_view text) {
  if (position >= kPredictedPositions || text.size() > kLongestText) return find_or_add(text);
  if (position >= positions_.size()) positions_.resize(position + 1);
  Position& at = positions_[position];
  if (at.new_in_a_row >= kNewInARowForUnique && ++at.passed_over % kLookEvery != 0) return Id::none();
  const Id found = find_or_add(text);
  if (!found) return found;
  at.last = found.number() + 1;
  at.new_in_a_row = found.is_new() ? static_cast<std::uint16_t>(std::min(at.new_in_a_row + 1, 0xFFFF)) : 0;
  return found;
}

}  // namespace brontel
