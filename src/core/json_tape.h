#pragma once
// JSON values read on one thread and built into objects of another kind on
// another: the reading thread records each value as a flat list of events
// (the JsonEvents of read_json, in their order) and the building thread
// replays the list without parsing. A listing's records are read this way
// while they arrive, and only built into Python objects by the
// interpreter's thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace brontel {

// Bytes appended one short run after another: a listing's keys and texts
// are mostly a few bytes long, and copying each with a few word moves of
// its own size costs a fraction of std::string::append's call.
class TapeBytes {
 public:
  TapeBytes() = default;
  TapeBytes(TapeBytes&& other) noexcept { swap(other); }
  TapeBytes& operator=(TapeBytes&& other) noexcept {
    TapeBytes(std::move(other)).swap(*this);
    return *this;
  }
  TapeBytes(const TapeBytes&) = delete;
  TapeBytes& operator=(const TapeBytes&) = delete;

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void shrink_to(std::size_t size) { size_ = size; }
  // Out of line: the short appends inline stay small.
  [[gnu::noinline]] void reserve(std::size_t capacity);

  void append(std::string_view bytes) {
    if (capacity_ - size_ < bytes.size()) reserve(std::max(2 * capacity_, size_ + bytes.size()));
    copy_short(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  // Runs of up to 32 bytes move as two words (or halves, or quarters) that
  // overlap in the middle; nothing outside the run is read or written.
  template <class Word>
  static void copy_two(char* to, const char* from, std::size_t size) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
  }
  struct Half {
    std::uint64_t words[2];
  };
  static void copy_short(char* to, const char* from, std::size_t size) {
    if (size >= 16) {
      if (size <= 32) return copy_two<Half>(to, from, size);
      std::memcpy(to, from, size);
    } else if (size >= 8) {
      copy_two<std::uint64_t>(to, from, size);
    } else if (size >= 4) {
      copy_two<std::uint32_t>(to, from, size);
    } else if (size > 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  void swap(TapeBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class JsonTape {
 public:
  // Each event is a word: its kind in the low bits, its detail above them;
  // a number's value takes the next word.
  enum Kind : std::uint64_t {
    kEndObject,   // detail: the object's members
    kEndArray,    // detail: the array's items
    kKey,         // detail: its size
    kText,        // the same
    kInteger,
    kUnsigned,
    kNumber,
    kFalse,
    kTrue,
    kNull,
  };
  static constexpr unsigned kKindBits = 4;

  bool empty() const { return value_ends_.empty(); }
  std::size_t values() const { return value_ends_.size(); }
  // The memory the tape's contents take.
  std::size_t bytes() const { return words_.size() * sizeof(std::uint64_t) + texts_.size(); }

  // Hands each value's events to `builder`, value after value, then calls
  // builder.end_value(). The builder has the methods end_object(members),
  // end_array(items), key(text), text(text), integer, unsigned_integer,
  // number, boolean and null.
  template <class Builder>
  void replay(Builder& builder) const;

 private:
  friend class JsonTapeWriter;

  std::vector<std::uint64_t> words_;
  TapeBytes texts_;                       // the bytes of kKey and kText, one after another
  std::vector<std::size_t> value_ends_;  // where in words_ each value ends
};

// Records JSON values on a tape: the events of a value come in (it is a
// JsonEvents: read_json's, or a listing's while it is checked), then
// end_value() keeps the value or drop_value() forgets it.
class JsonTapeWriter final : public JsonEvents {
 public:
  // The events since the last value ended or was dropped make a value.
  void end_value();
  // Forgets the events since the last value ended or was dropped.
  void drop_value();

  const JsonTape& tape() const { return tape_; }
  // The tape so far; the writer goes on with an empty one.
  JsonTape take();

  void end_object(std::size_t members) override { put(JsonTape::kEndObject, members); }
  void end_array(std::size_t items) override { put(JsonTape::kEndArray, items); }
  void key(std::string_view text) override { put_text(JsonTape::kKey, text); }
  void string(std::string_view text) override { put_text(JsonTape::kText, text); }
  void integer(std::int64_t value) override { put_number(JsonTape::kInteger, static_cast<std::uint64_t>(value)); }
  void unsigned_integer(std::uint64_t value) override { put_number(JsonTape::kUnsigned, value); }
  void number(double value) override;
  void boolean(bool value) override { put(value ? JsonTape::kTrue : JsonTape::kFalse, 0); }
  void null() override { put(JsonTape::kNull, 0); }

 private:
  void put(JsonTape::Kind kind, std::uint64_t detail) {
    tape_.words_.push_back(kind | (detail << JsonTape::kKindBits));
  }
  void put_number(JsonTape::Kind kind, std::uint64_t bits) {
    put(kind, 0);
    tape_.words_.push_back(bits);
  }
  void put_text(JsonTape::Kind kind, std::string_view text) {
    put(kind, text.size());
    tape_.texts_.append(text);
  }
  // Where the value being recorded starts.
  void mark();

  JsonTape tape_;
  std::size_t value_words_ = 0;
  std::size_t value_texts_ = 0;
};

template <class Builder>
void JsonTape::replay(Builder& builder) const {
  const std::uint64_t* word = words_.data();
  const char* text = texts_.data();
  for (const std::size_t end : value_ends_) {
    const std::uint64_t* value_end = words_.data() + end;
    while (word < value_end) {
      const std::uint64_t detail = *word >> kKindBits;
      switch (static_cast<Kind>(*word++ & ((1u << kKindBits) - 1))) {
        case kEndObject:
          builder.end_object(detail);
          break;
        case kEndArray:
          builder.end_array(detail);
          break;
        case kKey:
        case kText: {
          const std::string_view bytes(text, detail);
          if ((word[-1] & ((1u << kKindBits) - 1)) == kKey) {
            builder.key(bytes);
          } else {
            builder.text(bytes);
          }
          text += detail;
          break;
        }
        case kInteger:
          builder.integer(static_cast<std::int64_t>(*word++));
          break;
        case kUnsigned:
          builder.unsigned_integer(*word++);
          break;
        case kNumber: {
          double value = 0;
          std::memcpy(&value, word++, sizeof value);
          builder.number(value);
          break;
        }
        case kFalse:
        case kTrue:
          builder.boolean((word[-1] & ((1u << kKindBits) - 1)) == kTrue);
          break;
        case kNull:
          builder.null();
          break;
      }
    }
    builder.end_value();
  }
}

}  // namespace brontel
