/*
 * Holds the fixed texts for job types, statuses and milestone steps, and converts steps to and
 * from text. One private table serves both directions of the step conversion, so a new step needs
 * an entry there. The status check compares a JSON value with a given list.
 */
#include "job/job_types.h"

#include <algorithm>

#include "core/script_errors.h"

namespace brontel::job {

const std::vector<Member>& job_types() {
  static const std::vector<Member> members = {{"migrate", "migrate"}, {"sync", "sync"}};
  return members;
}

const std::vector<Member>& job_statuses() {
  static const std::vector<Member> members = {
      {"edit", "edit"},         {"running", "running"},   {"scheduled", "scheduled"}, {"paused", "paused"},
      {"stop", "stop"},         {"stopping", "stopping"}, {"complete", "complete"},   {"wait_run", "wait_run"},
      {"wait_start", "wait_start"}, {"error", "error"}};
  return members;
}

namespace {

// kNone is left out on purpose: milestone_name falls back to "NONE" for it, and milestone_value_of
// does not accept that word as a step.
constexpr std::pair<MilestoneStep, std::string_view> kSteps[] = {
    {MilestoneStep::kDeduction, "DEDUCTION"}, {MilestoneStep::kDataNodeInit, "DATA_NODE_INIT"},
    {MilestoneStep::kTableInit, "TABLE_INIT"}, {MilestoneStep::kSnapshot, "SNAPSHOT"},
    {MilestoneStep::kCdc, "CDC"}};

}  // namespace

std::string_view milestone_name(MilestoneStep step) {
  for (const auto& [member, name] : kSteps) {
    if (member == step) return name;
  }
  return "NONE";
}

// Differs from milestone_name only for kNone, which has a name to print but no value.
std::optional<std::string_view> milestone_value(MilestoneStep step) {
  if (step == MilestoneStep::kNone) return std::nullopt;
  return milestone_name(step);
}

// An absent text gives kNone, while an empty or unknown one throws. The match is exact, so "cdc"
// is refused where "CDC" is accepted.
MilestoneStep milestone_value_of(const std::optional<std::string>& text) {
  if (!text) return MilestoneStep::kNone;
  for (const auto& [member, name] : kSteps) {
    if (name == *text) return member;
  }
  throw InvalidValue("Milestone step " + *text + " not found");
}

// The type is tested first because get_string needs a string; null and numbers give false.
bool status_in(const Json& status, std::initializer_list<std::string_view> statuses) {
  return status.is_string() && std::ranges::find(statuses, std::string_view(status.get_string())) != statuses.end();
}

bool status_in(const Json& status, const std::vector<std::string>& statuses) {
  return status.is_string() && std::ranges::find(statuses, std::string_view(status.get_string())) != statuses.end();
}

}  // namespace brontel::job
