#pragma once
// The program's one clock: wall-clock milliseconds for the server, and the
// steady clock with the time scale that every wait follows. The scale is 1;
// a test against a platform that runs faster sets it smaller, so that a
// 20-second wait takes a fraction of that.
#include <chrono>
#include <cstdint>

namespace brontel::clock {

using Steady = std::chrono::steady_clock;

// Milliseconds since the epoch (times sent to the server).
std::int64_t epoch_ms();

// Real time taken by `seconds` of the program's time.
Steady::duration scaled(double seconds);

// Sets the scale (> 0); throws std::invalid_argument otherwise.
void set_time_scale(double scale);
double time_scale();

}  // namespace brontel::clock
