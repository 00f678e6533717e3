"""The configuration file ~/.brontel/config.ini."""
from brontel._native import ConfigParser, Configuration, get_configuration_path
from brontel.lib.errors import ConfigurationError

__all__ = ["ConfigParser", "Configuration", "ConfigurationError", "get_configuration_path"]
