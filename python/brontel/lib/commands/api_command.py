"""Line commands for data APIs: publish and unpublish."""
from IPython.core.magic import Magics, magics_class

from brontel._native import commands as _commands
from brontel.lib.commands import line_command


@magics_class
class ApiCommand(Magics):
    @line_command
    def publish(self, line):
        """publish BASE_PATH TABLE: serves a table (of the current connection, or connection.table) as a data API"""
        _commands.publish(line)

    @line_command
    def unpublish(self, line):
        """unpublish NAME: takes a published data API off line"""
        _commands.unpublish(line)
