"""The configuration file ~/.brontel/config.ini."""
from brontel._native import ConfigParser, Configuration, ConfigurationError, get_configuration_path

__all__ = ["ConfigParser", "Configuration", "ConfigurationError", "get_configuration_path"]
