from brontel.lib.configuration.config import ConfigParser, Configuration, get_configuration_path

__all__ = ["ConfigParser", "Configuration", "get_configuration_path"]
