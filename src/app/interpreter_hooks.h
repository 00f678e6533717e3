#pragma once
// What the layers below the embedding need from the interpreter, installed
// once, before any thread of the program starts: the console sink (Python's
// sys.stdout), the "item_" caller file of a log line, giving up and taking
// back the interpreter's lock around waits, and a Ctrl-C the interpreter
// holds for the main thread.
namespace brontel {

// Idempotent; the launcher calls it first thing, the extension module when
// it is imported into a Python that did not come from the launcher.
void install_interpreter_hooks();

}  // namespace brontel
