/*
 * Turns a raw measurement sample into a fixed set of named numbers and formats them for display.
 * One table of field names and sample keys drives both constructors, so each listed field has a
 * value from the start. Reads go through get, which keeps the JSON number as it came, or through
 * number, which converts it to double for arithmetic.
 */
#include "job/job_stats.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/py_literal.h"

namespace brontel::job {

// Two pairs of fields share a sample key: `qps` and `output_qps` read outputQps, `total` and
// `table_total` read tableTotal. Names must match exactly, including the capital in
// `output_Delete`, because get answers 0 for an unknown name instead of failing.
const std::vector<std::pair<std::string_view, std::string_view>>& JobStats::fields() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"qps", "outputQps"},
      {"total", "tableTotal"},
      {"input_insert", "inputInsertTotal"},
      {"input_update", "inputUpdateTotal"},
      {"input_delete", "inputDeleteTotal"},
      {"output_insert", "outputInsertTotal"},
      {"output_update", "outputUpdateTotal"},
      {"output_Delete", "outputDeleteTotal"},
      {"snapshot_done_at", "snapshotDoneAt"},
      {"snapshot_start_at", "snapshotStartAt"},
      {"snapshot_row_total", "snapshotRowTotal"},
      {"input_qps", "inputQps"},
      {"output_qps", "outputQps"},
      {"output_qps_avg", "outputQpsAvg"},
      {"output_qps_max", "outputQpsMax"},
      {"replicate_lag", "replicateLag"},
      {"table_total", "tableTotal"},
      {"snapshot_table_total", "snapshotTableTotal"},
      {"last_five_minutes_qps", "lastFiveMinutesQps"},
  };
  return table;
}

// Leaves filled_ false, which tells these zeros from a sample whose values are all 0.
JobStats::JobStats() {
  for (const auto& [field, key] : fields()) values_[field] = 0;
}

// A value that is present but not a number, such as a text or null, is stored as 0 too.
JobStats::JobStats(const JsonObject& sample) : filled_(true) {
  for (const auto& [field, key] : fields()) {
    const Json* value = sample.if_contains(key);
    values_[field] = value != nullptr && value->is_number() ? *value : Json(0);
  }
}

const Json& JobStats::get(std::string_view field) const {
  // Static because get returns a reference, which must outlive the call.
  static const Json zero = 0;
  const Json* value = values_.if_contains(field);
  return value != nullptr ? *value : zero;
}

namespace {

// JSON numbers come in three kinds and each needs its own accessor. Anything else gives 0.
double number_of(const Json& value) {
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  if (value.is_double()) return value.get_double();
  return 0;
}

}  // namespace

double JobStats::number(std::string_view field) const { return number_of(get(field)); }

std::string JobStats::watch_line(std::string_view name, const Json& status) const {
  const auto whole = [](double value) { return std::to_string(std::llround(value)); };
  // Adds first and rounds once, so three values of 0.4 show as 1 and not 0.
  const auto sum = [&](std::initializer_list<std::string_view> fields) {
    double total = 0;
    for (const std::string_view field : fields) total += number(field);
    return whole(total);
  };
  std::string line = std::string(name) + ": " + to_py_str(status) + ", qps " + to_py_str(get("qps")) + ", read " +
                     sum({"input_insert", "input_update", "input_delete"}) + ", written " +
                     sum({"output_insert", "output_update", "output_Delete"}) + ", lag " +
                     whole(number("replicate_lag")) + " ms";
  // The table progress is left out while the total is 0, as it is before a sample arrives.
  if (number("table_total") > 0)
    line += ", tables " + whole(number("snapshot_table_total")) + "/" + whole(number("table_total"));
  return line;
}

}  // namespace brontel::job
