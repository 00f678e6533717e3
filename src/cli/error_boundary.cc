/*
 * Passes the body's status through, and turns a throw of any type, even one outside
 * std::exception, into status 1.
 */
#include "cli/error_boundary.h"

#include <cstdio>
#include <exception>

namespace brontel::cli {

int run_reporting_exceptions(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zib: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "zib: unexpected error\n");
  }
  return 1;
}

}  // namespace brontel::cli
