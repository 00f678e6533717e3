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


def interactive_startup(shell):
    """Registers the line commands, runs the start-up in the shell and binds
    what it returns there, with the variables of the connection listing."""
    register_line_commands(shell)
    shell.user_ns.update(_native.interactive_startup())
    shell.user_ns.update(_native.catalog.connection_bindings())
