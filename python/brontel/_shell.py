"""The interactive shell's side of the start-up."""
from brontel import _native


def startup_namespace():
    """The names the shell offers before the start-up binds its own."""
    import brontel.lib as lib

    return {name: getattr(lib, name) for name in lib.__all__}


def register_line_commands(shell):
    """The command groups, in order: a name defined twice belongs to the later group."""
    from brontel.lib.commands.op_object_command import OpObjectCommand
    from brontel.lib.commands.show_command import ShowCommand

    shell.automagic = True
    for group in (ShowCommand, OpObjectCommand):
        shell.register_magics(group)


# The status the shell ends with after a fatal error; None while it runs.
ending_status = None


def end_on_fatal_error(shell, etype, error, trace, tb_offset=None):
    """A FatalError (the session is gone): its line once, then the shell ends."""
    global ending_status
    _native.report_fatal(error)
    ending_status = error.status
    shell.ask_exit()


def interactive_startup(shell):
    """Registers the line commands, runs the start-up in the shell and binds
    what it returns there, with the variables of the connection listing."""
    from brontel.lib.errors import FatalError

    register_line_commands(shell)
    shell.set_custom_exc((FatalError,), end_on_fatal_error)
    try:
        shell.user_ns.update(_native.interactive_startup())
    except FatalError as error:
        end_on_fatal_error(shell, FatalError, error, None)
        return
    shell.user_ns.update(_native.catalog.connection_bindings())
