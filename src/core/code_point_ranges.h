#pragma once
// Character classes kept as sorted tables of code point ranges, generated
// from Python's own classification by scripts/gen_unicode_tables.py.
#include <algorithm>
#include <span>

namespace brontel {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Whether `c` lies in one of `ranges` (ascending, not overlapping).
inline bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                      [](char32_t code, const CodePointRange& range) { return code < range.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

}  // namespace brontel
