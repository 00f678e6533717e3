from brontel.lib.configuration.config import ConfigParser, Configuration, ConfigurationError, get_configuration_path

__all__ = ["ConfigParser", "Configuration", "ConfigurationError", "get_configuration_path"]
