/*
 * Declares the launcher's help texts, returned as strings for printing.
 */
#pragma once
#include <string>

namespace brontel::cli {

std::string usage_line();
std::string general_help_screen();
std::string project_help_screen();

}  // namespace brontel::cli
