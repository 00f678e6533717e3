"""Line commands that act on one named server object."""
from IPython.core.magic import Magics, line_magic, magics_class

from brontel._native import commands as _commands


@magics_class
class OpObjectCommand(Magics):
    @line_magic
    def desc(self, line):
        _commands.desc(line)
