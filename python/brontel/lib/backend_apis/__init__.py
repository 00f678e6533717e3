"""Endpoint wrappers, one module per resource family."""
from brontel._native import BaseBackendApi

__all__ = ["BaseBackendApi"]
