"""Column padding and the help registry."""
from brontel._native import (Help, command_help_list, help_decorate, lib_help_list, lib_methods_list, pad,
                             show_help)

__all__ = ["Help", "pad", "help_decorate", "show_help", "lib_help_list", "lib_methods_list", "command_help_list"]
