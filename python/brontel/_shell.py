"""The interactive shell's side of the start-up."""
from brontel import _native


def startup_namespace():
    """The names the shell offers before the start-up binds its own."""
    import brontel.lib as lib

    return {name: getattr(lib, name) for name in lib.__all__}


def interactive_startup(shell):
    """Runs the start-up in the shell and binds what it returns there."""
    shell.user_ns.update(_native.interactive_startup())
