#pragma once
// Numbers for the short texts that repeat through a run of JSON values:
// keys, statuses, types and flags come back in every record of a listing,
// so whoever turns records into objects of its own makes one object per
// number instead of one per occurrence.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace brontel {

class TextIds {
 public:
  // Ids, names and times are longer and mostly do not repeat; past a few
  // thousand distinct texts the table stops growing: it would only cost
  // lookups and memory.
  static constexpr std::size_t kLongestText = 32;
  static constexpr std::uint32_t kMostTexts = 4096;

  // A text's number (0, 1, 2, ... in the order the texts first came) and
  // whether it came for the first time; or none. One word: it is returned
  // for every key of every record.
  class Id {
   public:
    static Id none() { return Id(0); }
    static Id of(std::uint32_t number, bool is_new) { return Id((number + 1) | (is_new ? kNew : 0)); }
    explicit operator bool() const { return bits_ != 0; }
    std::uint32_t number() const { return (bits_ & ~kNew) - 1; }
    bool is_new() const { return (bits_ & kNew) != 0; }

   private:
    static constexpr std::uint32_t kNew = std::uint32_t{1} << 31;
    explicit Id(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_;
  };

  TextIds();

  // The number of `text`; none when it is too long or new to a full table.
  Id find_or_add(std::string_view text);
  // The same for the `position`th text of a value: records repeat their
  // keys in the same order, so the text at the same position of the
  // previous value is tried first.
  Id find_or_add_at(std::size_t position, std::string_view text) {
    if (position < positions_.size()) {
      const std::uint32_t last = positions_[position].last;
      if (last != 0 && entries_[last - 1].holds(text)) return Id::of(last - 1, false);
    }
    return find_or_add_missed(position, text);
  }

 private:
  struct Entry {
    std::uint64_t hash;
    std::uint8_t size;
    char bytes[kLongestText];
    bool holds(std::string_view other) const;
  };
  static constexpr int kSlotBits = 13;  // twice the texts it holds at most
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static constexpr std::size_t kPredictedPositions = 256;

  std::vector<Entry> entries_;           // by number
  std::vector<std::uint32_t> slots_;     // open addressing: a number + 1, or 0 for none
  // What came at a position of the values so far: the last text's number
  // + 1 (0 for none), and how many texts in a row came there for the first
  // time. A position whose texts keep coming new (ids, names, times) is
  // looked up only now and then: its texts would only fill the table.
  struct Position {
    std::uint32_t last = 0;
    std::uint16_t new_in_a_row = 0;
    std::uint16_t passed_over = 0;
  };
  static constexpr std::uint16_t kNewInARowForUnique = 8;
  static constexpr std::uint16_t kLookEvery = 64;
  std::vector<Position> positions_;

  Id find_or_add_missed(std::size_t position, std::string_view text);
};

namespace text_ids {
inline std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline std::uint32_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
}  // namespace text_ids

// Runs for nearly every key of every record: compared in a few overlapping
// words rather than through a call to memcmp.
inline bool TextIds::Entry::holds(std::string_view other) const {
  using text_ids::load4;
  using text_ids::load8;
  const std::size_t n = other.size();
  if (n != size) return false;
  const char* a = bytes;
  const char* b = other.data();
  if (n >= 8) {
    if (load8(a) != load8(b) || load8(a + n - 8) != load8(b + n - 8)) return false;
    return n <= 16 || (load8(a + 8) == load8(b + 8) && load8(a + n - 16) == load8(b + n - 16));
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace brontel
