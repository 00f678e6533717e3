"""Line commands that act on one named server object."""
from IPython.core.magic import Magics, magics_class

from brontel._native import commands as _commands
from brontel.lib.commands import line_command


@magics_class
class OpObjectCommand(Magics):
    @line_command
    def desc(self, line):
        _commands.desc(line)
