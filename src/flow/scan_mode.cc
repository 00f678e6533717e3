/*
 * Holds a process-wide flag that ScanMode raises for its lifetime, then puts back the earlier
 * value so scopes nest.
 */
#include <atomic>

#include "flow/pipeline.h"

namespace brontel::flow {
namespace {

std::atomic<bool> scanning{false};

}  // namespace

bool in_scan_mode() { return scanning.load(); }

ScanMode::ScanMode() : previous_(scanning.exchange(true)) {}

ScanMode::~ScanMode() { scanning.store(previous_); }

}  // namespace brontel::flow
