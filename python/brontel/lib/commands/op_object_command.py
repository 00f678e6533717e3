"""Line commands that act on one named server object, and `zib`, the
shell's form of the command line's -f and -d."""
from IPython.core.magic import Magics, magics_class

from brontel.lib.commands import line_command


def _command(name):
    from brontel.lib.line_commands import COMMANDS

    def run(self, line):
        COMMANDS[name](line, self.shell.user_ns)

    run.__name__ = name
    run.__doc__ = COMMANDS[name].__doc__
    return line_command(run)


@magics_class
class OpObjectCommand(Magics):
    start = _command("start")
    stop = _command("stop")
    status = _command("status")
    stats = _command("stats")
    monitor = _command("monitor")
    copy = _command("copy")
    reset = _command("reset")
    delete = _command("delete")
    validate = _command("validate")
    logs = _command("logs")
    preview = _command("preview")
    desc = _command("desc")
    zib = _command("zib")
