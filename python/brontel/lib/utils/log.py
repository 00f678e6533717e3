"""The console logger."""
from brontel._native import Logger, get_log_level, logger
from brontel.lib.errors import UnknownColourWord

__all__ = ["Logger", "logger", "get_log_level", "UnknownColourWord"]
