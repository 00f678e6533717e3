"""Line commands for data APIs: publish and unpublish."""
from IPython.core.magic import Magics, magics_class

from brontel.lib.commands.op_object_command import _command


@magics_class
class ApiCommand(Magics):
    publish = _command("publish")
    unpublish = _command("unpublish")
