"""Line commands for exploring what the server holds: show, use, peek,
count, help and h."""
from IPython.core.magic import Magics, magics_class

from brontel.lib.commands.op_object_command import _command


@magics_class
class ShowCommand(Magics):
    show = _command("show")
    use = _command("use")
    peek = _command("peek")
    count = _command("count")
    help = _command("help")
    h = _command("h")
