/*
 * Pins the text form of a project and the events drawn from polled task states. Project text
 * passes through quote_conditions, parse_project_file and to_yaml, and the tests compare exact
 * strings or whole ProjectFile values, so a change in spacing, key order or quoting fails here.
 * The schedule rule and events_of are checked as plain functions of their arguments. The tests
 * share no state.
 */
#include "project/project_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/scheduler.h"

namespace brontel::project {
namespace {

// YAML reads a leading "!" as a tag, so a bare condition has to become a quoted scalar before the
// parser sees it. The line ending stays outside the quotes, "\r\n" included.
TEST(ProjectFileTest, ConditionsAreQuotedBeforeParsing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  if: !a.end\n", "  if: \"!a.end\"\n"},
      {"  if: a.end && (b.error || !c.start)\r\n", "  if: \"a.end && (b.error || !c.start)\"\r\n"},
      {"  if: \"quoted.end\"\n", "  if: \"quoted.end\"\n"},  // already a quoted scalar
      {"  depends_on: []\n", "  depends_on: []\n"},
      {"  if:\n", "  if:\n"},  // no white space after the colon: left alone
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_conditions(text), quoted) << text;
}

TEST(ProjectFileTest, WritesBlockStyleAndReadsItBack) {
  // The description contains ": ", which would read as a nested map if written plain; that is why
  // the expected text quotes it while the cron value stays bare.
  ProjectFile file{"shop", "two: flows", "0 0 1,15 * * *",
                   {{"a", {}, std::nullopt}, {"b", {"a.end", "a.initial_sync.start"}, "!a.error"}}, {"data_flows.py"}};
  const std::string text = file.to_yaml();
  EXPECT_EQ(text,
            "project:\n  name: shop\n  description: \"two: flows\"\n  cron: 0 0 1,15 * * *\n"
            "flows:\n- name: a\n  depends_on: []\n- name: b\n  depends_on:\n  - a.end\n  - a.initial_sync.start\n"
            "  if: !a.error\nconfig:\n  exclude:\n  - data_flows.py\n");
  // The condition was written bare as "!a.error", so this equality depends on the quoting step
  // tested above.
  EXPECT_EQ(parse_project_file(text, "shop.project"), file);
  // Empty strings must still be written as keys: a text without "description" is refused, as the
  // next test shows.
  const ProjectFile empty{"p", "", "", {}, {}};
  EXPECT_EQ(parse_project_file(empty.to_yaml(), "p.project"), empty);
}

TEST(ProjectFileTest, FaultsNameTheFile) {
  // The texts fail at successive stages: YAML syntax, the project map, its keys, then the flows.
  // Flow entries are counted from 1 in the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"project: [1, 2", "is not valid YAML"},
      {"flows: []\n", "has no \"project\" map"},
      {"project:\n  name: p\n  cron: ''\n", "lacks \"description\""},
      {"project:\n  name: p\n  description: ''\n  cron: ''\nflows:\n- depends_on: []\n", "flow entry 1 has no name"},
      {"project:\n  name: p\n  description: ''\n  cron: ''\nflows: 3\n", "\"flows\" must be a list"},
  };
  for (const auto& [text, fault] : cases) {
    try {
      parse_project_file(text, "p.project");
      // Reached only if nothing was thrown. ADD_FAILURE lets the loop go on to the remaining
      // cases.
      ADD_FAILURE() << text;
    } catch (const ProjectError& error) {
      EXPECT_NE(std::string(error.what()).find("p.project"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(fault), std::string::npos) << error.what();
    }
  }
}

TEST(ProjectFileTest, ScheduleRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0 0 1,15 * * *", true}, {"0 0 12 * * *", true},   {"1-5 0 0 * * *", true},  {"0/10 * * * * *", true},
      {"*/5 * * * * *", false}, {"0 0 * * *", false},     {"0 0 0 * * * *", false}, {"0  0 0 * * *", false},
      {"1,2,3 * * * * *", false}, {"a * * * * *", false}, {"", false},
  };
  for (const auto& [cron, valid] : cases) EXPECT_EQ(cron_is_valid(cron), valid) << cron;
}

TEST(SchedulerEventsTest, WhatAPollShows) {
  struct Case {
    TaskView view;
    // True if the start of the flow was already reported; a running flow then gives no second
    // "f.start".
    bool started;
    std::vector<std::string> events;
  };
  // The view holds the status, the type and two phase statuses. FINISH can give both start and
  // end, since a poll may have missed the running phase. A type of "cdc" gives no initial_sync
  // events even with FINISH in third place, and a flow still "running" gives "f.end" once its
  // phases are finished.
  const std::vector<Case> cases = {
      {{"running", "initial_sync", "", ""}, false, {"f.start"}},
      {{"running", "initial_sync", "", ""}, true, {}},
      {{"running", "initial_sync", "RUNNING", ""}, true, {"f.initial_sync.start"}},
      {{"complete", "initial_sync", "FINISH", ""}, true, {"f.initial_sync.start", "f.initial_sync.end", "f.end"}},
      {{"running", "initial_sync+cdc", "FINISH", "FINISH"},
       true,
       {"f.initial_sync.start", "f.initial_sync.end", "f.cdc.start", "f.cdc.end", "f.end"}},
      {{"running", "cdc", "FINISH", "FINISH"}, true, {"f.cdc.start", "f.cdc.end", "f.end"}},
      {{"stop", "cdc", "", "FINISH"}, true, {"f.cdc.end", "f.end"}},
      {{"error", "initial_sync", "RUNNING", ""}, true, {"f.initial_sync.start", "f.error"}},
      {{"edit", "", "", ""}, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(events_of("f", c.view, c.started), c.events) << c.view.status << " " << c.view.type;
  }
}

}  // namespace
}  // namespace brontel::project
