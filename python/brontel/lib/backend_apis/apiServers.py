"""Published data APIs."""
from brontel._native import ApiServersApi

__all__ = ["ApiServersApi"]
