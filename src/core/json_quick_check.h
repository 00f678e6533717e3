#pragma once
// A quick check of one JSON value in a listing, for the kind of value
// servers list by the thousand: texts of printable ASCII without escapes,
// integers of up to 18 digits, true, false, null, and objects and arrays no
// deeper than kMostDepth. It answers "done" only for such a value, and then
// as Boost's parser would; for anything else, an error included, it answers
// "other", and the caller leaves the value to Boost's parser, whose verdict
// and messages stand.
#include <cstddef>
#include <string_view>

#include "core/json_listing.h"

namespace brontel {

class JsonTapeWriter;

class JsonQuickCheck {
 public:
  using Names = JsonListing::PickedNames;
  using Picked = JsonListing::Picked;
  static constexpr int kMostDepth = 32;

  enum class Outcome {
    kDone,        // a whole value; `end` is where it ends
    kIncomplete,  // the text ends inside the value, which looks good so far
    kOther        // for Boost's parser: out of the quick kind, or wrong
  };

  struct Result {
    Outcome outcome = Outcome::kOther;
    std::size_t end = 0;
    // A picked field held an object or an array: its text needs the whole value.
    bool picked_container = false;
  };

  // Checks the value that starts at `at` (after any blanks) and keeps the
  // texts of its top-level fields named `names` in `picked`, as a listing
  // picks them (an empty name picks nothing; a later field of the same name
  // wins; null picks nothing). `picked` may be written to whatever the
  // outcome. With a `tape`, the value's events are recorded on it as
  // read_json would hand them over; a check that is not done drops the
  // tape's events since its last value (JsonTapeWriter::drop_value), so the
  // tape's last value must have ended before.
  static Result check(std::string_view text, std::size_t at, const Names& names, Picked& picked,
                      JsonTapeWriter* tape = nullptr);
};

}  // namespace brontel
