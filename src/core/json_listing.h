#pragma once
// A long listing kept as the text the server sent. Its records stay spans
// of that text, checked once and parsed only when a reader needs one as a
// value: a listing of 20,000 tables costs about its own size in memory, not
// three times as much as a parsed document.
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_text.h"

namespace brontel {
namespace listing_reading {
class ListingReader;
}

class JsonListing {
 public:
  // The top-level fields picked out of each record while it is checked (an
  // empty name picks nothing).
  static constexpr std::size_t kPickedFields = 3;
  using PickedNames = std::array<std::string_view, kPickedFields>;
  // Which picked field a top-level key names; -1 for none.
  static int picked_field(const PickedNames& names, std::string_view key) {
    if (key.empty()) return -1;  // an empty name picks nothing
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
  }
  // A picked field's text; none when the record lacks it or it is not a text.
  using Picked = std::array<std::optional<std::string>, kPickedFields>;
  // Told of each record as it is checked, in order: when `events` is set,
  // the record's events while it is read; then, once it is checked, its
  // position, its text and its picked fields (valid during the call only).
  // The events of a record whose reading fails stop where it failed.
  struct RecordObserver {
    using OnRecord = std::function<void(std::size_t index, std::string_view text, const Picked& picked)>;
    RecordObserver() = default;
    RecordObserver(std::nullptr_t) {}  // NOLINT: none, as for a std::function
    template <class Told, class = std::enable_if_t<std::is_constructible_v<OnRecord, Told>>>
    RecordObserver(Told told, JsonEvents* record_events = nullptr)  // NOLINT: from a callable, as before
        : on_record(std::move(told)), events(record_events) {}

    OnRecord on_record;
    JsonEvents* events = nullptr;
  };

  class Reader;

  // Splits the array at `path` ({"data", "items"}) out of a whole JSON body
  // and checks every record; the rest of the body (the envelope, with that
  // array left empty) is parsed. When there is no array there, the whole
  // body is the envelope and there are no records. Throws JsonParseError.
  static std::shared_ptr<const JsonListing> split(std::string text, std::initializer_list<std::string_view> path,
                                                  const PickedNames& picked_names);

  const Json& envelope() const { return envelope_; }
  std::size_t size() const { return spans_.size(); }
  std::string_view record_text(std::size_t index) const;
  const Picked& picked(std::size_t index) const { return picked_[index]; }
  // A record parsed (on the heap, apart from the other records).
  Json record(std::size_t index) const;

 private:
  struct Span {
    std::size_t offset;
    std::size_t length;
  };

  JsonListing() = default;
  friend class listing_reading::ListingReader;

  std::string text_;
  Json envelope_;
  std::vector<Span> spans_;
  std::vector<Picked> picked_;
};

// The same split made while a body arrives: each record is checked as soon
// as its last byte is in, so that checking a long listing overlaps with
// receiving it. Whatever the pieces, the listing and the errors are those
// of JsonListing::split of the whole text.
class JsonListing::Reader {
 public:
  // `path` must outlive the reader; `expected_size` reserves room for the text.
  Reader(std::initializer_list<std::string_view> path, const PickedNames& picked_names,
         std::optional<std::size_t> expected_size = std::nullopt, RecordObserver observer = nullptr);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next piece of the body; throws JsonParseError as soon as it is bad.
  void write(std::string_view piece);
  // The body is complete. Throws JsonParseError.
  std::shared_ptr<const JsonListing> finish();

 private:
  friend class JsonListing;  // split hands the whole text over
  std::unique_ptr<listing_reading::ListingReader> reader_;
};

}  // namespace brontel
