"""The shell's line commands, one group per module; what each command
does is in brontel.lib.line_commands."""
import functools

from IPython.core.magic import line_magic, no_var_expand


def line_command(method):
    """A line command gets its argument as typed: the shell's $variable
    expansion takes time that grows with the square of a long line, and a
    command's argument is a name, never a template. Text that cannot be
    sent (a lone surrogate) gets one line instead of a trace."""
    from brontel.lib.line_commands import sendable

    @functools.wraps(method)
    def run(self, line):
        if not sendable(method.__name__, line):
            return None
        return method(self, line)

    return line_magic(no_var_expand(run))
