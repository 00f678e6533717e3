"""Connections as the catalogue and the connection handle read them."""
from brontel._native import ConnectionsApi

__all__ = ["ConnectionsApi"]
