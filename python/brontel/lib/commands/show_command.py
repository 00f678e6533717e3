"""Line commands for exploring what the server holds: show, use, peek,
count, help and h."""
from IPython.core.magic import Magics, line_magic, magics_class

from brontel._native import catalog as _catalog
from brontel._native import commands as _commands


@magics_class
class ShowCommand(Magics):
    def _bind_connection_variables(self):
        self.shell.user_ns.update(_catalog.connection_bindings())

    @line_magic
    def show(self, line):
        _commands.show(line, self._bind_connection_variables)

    @line_magic
    def use(self, line):
        _commands.use(line)

    @line_magic
    def peek(self, line):
        _commands.peek(line)

    @line_magic
    def count(self, line):
        _commands.count(line)

    @line_magic
    def help(self, line):
        _commands.help(line)

    @line_magic
    def h(self, line):
        _commands.help(line)
