"""The shell's line commands, one group per module."""
import functools

from IPython.core.magic import line_magic, no_var_expand

from brontel.lib.utils.log import logger


def line_command(method):
    """A line command gets its argument as typed: the shell's $variable
    expansion takes time that grows with the square of a long line, and a
    command's argument is a name, never a template. Text that cannot be
    sent (a lone surrogate) gets one line instead of a trace."""

    @functools.wraps(method)
    def run(self, line):
        try:
            line.encode("utf-8")
        except UnicodeEncodeError as error:
            logger.warn("{} is not a character: the {} command takes text only",
                        repr(line[error.start:error.end]), method.__name__)
            return None
        return method(self, line)

    return line_magic(no_var_expand(run))
