#pragma once
// The lock of an object that scripts may share across threads. Objects
// that work on each other's state (a flow and its job, a flow and the
// pipelines its lookups made) share one guard, so that a call on one never
// waits for a call on the other; the lock is recursive, so that a call may
// make further calls on the same objects. Waiting for it gives up the
// interpreter's lock and ends on a stop request, as every wait does.
#include <memory>
#include <mutex>

#include "core/waits.h"

namespace brontel {

class ObjectGuard {
 public:
  using Held = std::unique_lock<std::recursive_mutex>;

  // The calls of this thread on the guarded objects, made one at a time
  // with those of other threads until the result is dropped.
  Held hold() const {
    Held held(*mutex_, std::defer_lock);
    lock_within(*mutex_, kNoLimit);
    held = Held(*mutex_, std::adopt_lock);
    return held;
  }

 private:
  std::shared_ptr<std::recursive_mutex> mutex_ = std::make_shared<std::recursive_mutex>();
};

}  // namespace brontel
