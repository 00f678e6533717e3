"""Column padding and the help registry."""
from brontel import _native
from brontel._native import Help, help_decorate, pad

__all__ = ["Help", "pad", "help_decorate", "show_help", "lib_help_list", "lib_methods_list", "command_help_list"]

# The modules whose classes and methods register their help when imported.
# They load when the registry is first read, not at start-up, which they
# would slow (functools and enum cost more than the rest of the package).
_INTERFACE_MODULES = ("brontel.lib.connections.connection", "brontel.lib.job")
_interface_loaded = False


def _load_interface():
    global _interface_loaded
    if not _interface_loaded:
        _interface_loaded = True
        for name in _INTERFACE_MODULES:
            __import__(name)


def _after_loading(read):
    def call(*args, **kwargs):
        _load_interface()
        return read(*args, **kwargs)

    call.__name__, call.__doc__ = read.__name__, read.__doc__
    return call


show_help = _after_loading(_native.show_help)
lib_help_list = _after_loading(_native.lib_help_list)
lib_methods_list = _after_loading(_native.lib_methods_list)
command_help_list = _after_loading(_native.command_help_list)
