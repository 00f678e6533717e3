/*
 * Converts seconds given as doubles into steady clock durations and deadlines, clamping at the
 * clock's limits instead of overflowing. deadline_after() goes through scaled() and duration_of()
 * to later(), so the shared time scale is applied once, before clamping. The scale is atomic and
 * read at each conversion: changing it leaves deadlines already computed as they are.
 */
#include "core/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/json_text.h"
#include "core/script_errors.h"

namespace brontel::clock {
namespace {

std::atomic<double> scale{1.0};

// One past the largest tick count (2^63 as a double): a double at or beyond
// it does not fit the clock's integer, and casting it would be undefined.
constexpr double kTicksBeyondRange = static_cast<double>(std::numeric_limits<Steady::rep>::max());

}  // namespace

std::int64_t epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Steady::duration duration_of(double seconds) {
  // nan would fail both range tests below and reach the cast, so it is refused first.
  if (std::isnan(seconds)) throw InvalidValue("a time must be a number of seconds, not nan");
  const double ticks = seconds * Steady::period::den / Steady::period::num;
  if (ticks >= kTicksBeyondRange) return Steady::duration::max();
  if (ticks <= -kTicksBeyondRange) return Steady::duration::min();
  return Steady::duration(static_cast<Steady::rep>(ticks));
}

Steady::duration scaled(double seconds) { return duration_of(seconds * scale.load()); }

Steady::time_point later(Steady::time_point start, Steady::duration wait) {
  // Compares with the room left because the sum itself could overflow: 5 ticks before the end, a
  // wait of 7 gives the last time point.
  if (wait > Steady::duration::zero() && wait >= Steady::time_point::max() - start) return Steady::time_point::max();
  return start + wait;
}

Steady::time_point deadline_after(double seconds) {
  const Steady::duration wait = scaled(seconds);
  return later(Steady::now(), std::max(wait, Steady::duration::zero()));
}

double checked_seconds(double seconds, std::string_view name) {
  if (std::isnan(seconds) || seconds < 0) {
    throw InvalidValue(std::string(name) + " must be a number of seconds, not " + python_float_repr(seconds));
  }
  return seconds;
}

void set_time_scale(double new_scale) {
  // The negated test refuses nan as well as zero and negative numbers.
  if (!(new_scale > 0)) throw std::invalid_argument("the time scale must be a positive number");
  scale.store(new_scale);
}

double time_scale() { return scale.load(); }

}  // namespace brontel::clock
