"""Line commands for exploring what the server holds: show, use, peek,
count, help and h."""
from IPython.core.magic import Magics, magics_class

from brontel._native import catalog as _catalog
from brontel._native import commands as _commands
from brontel.lib.commands import line_command


@magics_class
class ShowCommand(Magics):
    def _bind_connection_variables(self):
        self.shell.user_ns.update(_catalog.connection_bindings())

    @line_command
    def show(self, line):
        from brontel._native.flow import Flow, flows

        # A flow of the registry comes first (the command looks there), then
        # a flow that a variable of the shell holds.
        held = self.shell.user_ns.get(line)
        if line not in flows() and isinstance(held, Flow):
            print(held.show())
            return
        _commands.show(line, self._bind_connection_variables)

    @line_command
    def use(self, line):
        _commands.use(line)

    @line_command
    def peek(self, line):
        _commands.peek(line)

    @line_command
    def count(self, line):
        _commands.count(line)

    @line_command
    def help(self, line):
        _commands.help(line)

    @line_command
    def h(self, line):
        _commands.help(line)
