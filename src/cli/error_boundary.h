#pragma once
// The launcher's last word: nothing is thrown past its entry points.
#include <functional>

namespace brontel::cli {

// Runs `body` and returns its status. An exception that escapes it (what is
// left of a problem in the user's environment) is reported on stderr as one
// line, "zib: " and its text, and gives status 1.
int run_reporting_exceptions(const std::function<int()>& body);

}  // namespace brontel::cli
