#pragma once
#include <pybind11/pybind11.h>

#include <string>

namespace brontel {

// True for brontel's FatalError (the session is gone, the program ends).
bool is_fatal_error(pybind11::error_already_set& error);

// Prints an uncaught Python error with its trace the way Python does and
// returns the process status Python would end with (SystemExit's code, 130
// for KeyboardInterrupt, 1 otherwise). A FatalError shows its line alone.
int report_uncaught(pybind11::error_already_set& error);

// Writes text to Python's sys.stderr (flushing stdout first, so that the
// two streams keep their order on a terminal).
void write_error_stream(const std::string& text);

// Prints "{prefix}{error text}" and then the error's trace; the program goes on.
void report_with_trace(const std::string& prefix, pybind11::error_already_set& error);

}  // namespace brontel
