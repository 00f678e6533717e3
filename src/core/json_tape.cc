#include "core/json_tape.h"

#include <utility>

namespace brontel {

void TapeBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void JsonTapeWriter::end_value() {
  tape_.value_ends_.push_back(tape_.words_.size());
  mark();
}

void JsonTapeWriter::drop_value() {
  tape_.words_.resize(value_words_);
  tape_.texts_.shrink_to(value_texts_);
  mark();
}

// The next tape gets the room the last one took: a listing's batches are
// alike, and growing each one anew copied it a dozen times.
JsonTape JsonTapeWriter::take() {
  JsonTape taken = std::exchange(tape_, JsonTape());
  tape_.words_.reserve(taken.words_.size());
  tape_.texts_.reserve(taken.texts_.size());
  tape_.value_ends_.reserve(taken.value_ends_.size());
  mark();
  return taken;
}

void JsonTapeWriter::mark() {
  value_words_ = tape_.words_.size();
  value_texts_ = tape_.texts_.size();
}

void JsonTapeWriter::number(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_number(JsonTape::kNumber, bits);
}

}  // namespace brontel
