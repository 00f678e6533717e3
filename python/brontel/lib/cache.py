"""The signed-in record `system_server_conf` and its read-only copy `Credentials`."""
from brontel._native import Credentials, SystemServerConf, system_server_conf

__all__ = ["system_server_conf", "Credentials", "SystemServerConf"]
