#include "core/clock.h"

#include <atomic>
#include <stdexcept>

namespace brontel::clock {
namespace {

std::atomic<double> scale{1.0};

}  // namespace

std::int64_t epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Steady::duration scaled(double seconds) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds * scale.load()));
}

void set_time_scale(double new_scale) {
  if (!(new_scale > 0)) throw std::invalid_argument("the time scale must be a positive number");
  scale.store(new_scale);
}

double time_scale() { return scale.load(); }

}  // namespace brontel::clock
