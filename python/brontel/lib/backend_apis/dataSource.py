"""Connections as the connection builder reads and changes them."""
from brontel._native import DataSourceApi

__all__ = ["DataSourceApi"]
