#pragma once
// The program's one clock: wall-clock milliseconds for the server, and the
// steady clock with the time scale that every wait follows. The scale is 1;
// a test against a platform that runs faster sets it smaller, so that a
// 20-second wait takes a fraction of that.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace brontel::clock {

using Steady = std::chrono::steady_clock;

// Milliseconds since the epoch (times sent to the server).
std::int64_t epoch_ms();

// `seconds` as the clock's duration. A time longer than the clock can count
// (1e10 seconds, infinity) is the longest it can count, so that a huge limit
// means "wait that long"; nan is InvalidValue.
Steady::duration duration_of(double seconds);

// Real time taken by `seconds` of the program's time (duration_of after
// the time scale).
Steady::duration scaled(double seconds);

// `wait` after `start`, or the clock's last time point when that lies
// beyond it.
Steady::time_point later(Steady::time_point start, Steady::duration wait);

// The time point `seconds` of the program's time from now (now for a
// negative time; the clock's last time point for a huge one).
Steady::time_point deadline_after(double seconds);

// A number of seconds that a caller gave as `name`: returned as it is when
// it is 0 or more (infinity included); InvalidValue "t must be a number of
// seconds, not nan" for nan or a negative number.
double checked_seconds(double seconds, std::string_view name);

// Sets the scale (> 0); throws std::invalid_argument otherwise.
void set_time_scale(double scale);
double time_scale();

}  // namespace brontel::clock
