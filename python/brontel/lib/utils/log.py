"""The console logger."""
from brontel._native import Logger, UnknownColourWord, get_log_level, logger

__all__ = ["Logger", "logger", "get_log_level", "UnknownColourWord"]
