#pragma once
// Whether the program runs the interactive shell (and not a script or a
// command): some builder calls say what they did only in the shell.
namespace brontel {

bool in_interactive_shell();
void set_in_interactive_shell(bool shell);

}  // namespace brontel
