#pragma once
// The statistics of one task run, filled from a measurement sample.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::job {

class JobStats {
 public:
  // (field, sample key) in the order scripts list them.
  static const std::vector<std::pair<std::string_view, std::string_view>>& fields();

  JobStats();
  // Every field from the sample (a missing key gives 0); the stats then
  // count as filled.
  explicit JobStats(const JsonObject& sample);

  // 0 for a field that is not one of fields().
  const Json& get(std::string_view field) const;
  double number(std::string_view field) const;
  // One line for a user watching the task `name` in `status`: rates, rows
  // read and written, lag, and the tables copied of all when known.
  std::string watch_line(std::string_view name, const Json& status) const;
  // Whether a sample filled the fields.
  bool filled() const { return filled_; }

 private:
  JsonObject values_;
  bool filled_ = false;
};

}  // namespace brontel::job
