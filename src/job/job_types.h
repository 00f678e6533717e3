#pragma once
// The vocabulary of tasks: job types, the statuses the server reports, and
// the milestone steps of a task's progress.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::job {

using Member = std::pair<std::string_view, std::string_view>;  // name, value

// JobType: migrate, sync.
const std::vector<Member>& job_types();
// JobStatus: edit, running, scheduled, paused, stop, stopping, complete,
// wait_run, wait_start, error.
const std::vector<Member>& job_statuses();

// Whether a task status (a text; null or anything else is none) is one of these.
bool status_in(const Json& status, std::initializer_list<std::string_view> statuses);
bool status_in(const Json& status, const std::vector<std::string>& statuses);

// The task's `syncStatus` steps in order; NONE has no value.
enum class MilestoneStep { kDeduction, kDataNodeInit, kTableInit, kSnapshot, kCdc, kNone };
std::string_view milestone_name(MilestoneStep step);
std::optional<std::string_view> milestone_value(MilestoneStep step);
// The step whose value is `text` (none gives NONE); InvalidValue
// "Milestone step {text} not found" for any other text.
MilestoneStep milestone_value_of(const std::optional<std::string>& text);

}  // namespace brontel::job
