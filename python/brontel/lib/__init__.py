"""Brontel's scripting interface."""
from brontel.lib.help_decorator import help_decorate, pad, show_help
from brontel.lib.utils.log import Logger, logger

__all__ = ["logger", "Logger", "pad", "help_decorate", "show_help"]
